#include "sqlitelocks.h"

#include "recorddebug.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <QVariant>

#include <sqlite3.h>

#include <cstdarg>
#include <fcntl.h>
#include <mutex>

namespace {

// SQLite's fcntl with the record-lock commands turned into their open file
// description forms. Those need l_pid zero, which SQLite does not always set.
int ofdFcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void *arg = va_arg(args, void *);
    va_end(args);
#if defined(F_OFD_SETLK)
    int ofd = -1;
    switch (cmd) {
    case F_SETLK: ofd = F_OFD_SETLK; break;
    case F_SETLKW: ofd = F_OFD_SETLKW; break;
    case F_GETLK: ofd = F_OFD_GETLK; break;
    default: break;
    }
    if (ofd >= 0) {
        auto *lock = static_cast<struct flock *>(arg);
        struct flock copy = *lock;
        copy.l_pid = 0;
        const int rc = ::fcntl(fd, ofd, &copy);
        if (rc == 0 && cmd == F_GETLK)
            *lock = copy;
        return rc;
    }
#endif
    return ::fcntl(fd, cmd, arg);
}

bool install()
{
#if defined(F_OFD_SETLK)
    // Only where the kernel knows them: a probe on a descriptor of our own.
    QTemporaryFile file;
    if (!file.open())
        return false;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    const bool supported = ::fcntl(file.handle(), F_OFD_SETLK, &probe) == 0;
    file.close();
    if (!supported) {
        qCWarning(lcRecord) << "open file description locks are not available; the record keeps POSIX locks";
        return false;
    }
    bool done = true;
    for (const char *name : {"unix", "unix-excl", "unix-none", "unix-dotfile"}) {
        sqlite3_vfs *vfs = sqlite3_vfs_find(name);
        if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall)
            continue;
        // The table of system calls is shared by the Unix VFSes; one is enough.
        done = vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&ofdFcntl)) == SQLITE_OK;
        break;
    }
    if (!done)
        qCWarning(lcRecord) << "cannot give SQLite open file description locks; the record keeps POSIX locks";
    return done;
#else
    return false;
#endif
}

} // namespace

bool installSqliteLocks()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = install(); });
    return installed;
}

bool keepWalOnClose(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return false;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *handle = *static_cast<sqlite3 *const *>(v.constData());
    if (!handle)
        return false;
    int keep = 1;
    return sqlite3_file_control(handle, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) == SQLITE_OK;
}
