/*
 * Loads, checks and writes the web view's user list, kept as text lines of name, role and Argon2id
 * hash. parse keeps a line only when its name, role word and hash shape all pass, and readFile
 * adds a size cap and refuses the whole file if any line failed. check looks a name up and
 * verifies the password through libsodium, which sodiumReady initialises once on first use.
 * addUser rewrites the file through QSaveFile, dropping any earlier line for the same name and
 * appending a fresh hash.
 */
#include "webusers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>

namespace {

// One MiB cap, used both when reading for login and when reading the old text in addUser.
constexpr qint64 maxUsersFileSize = 1 << 20;

bool sodiumReady()
{
    // A function-local static, so sodium_init runs once; a failed init makes hashPassword return
    // empty and verify return false from then on.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString WebUsers::roleName(Role r)
{
    // Any role other than Operator is written as "viewer".
    return r == Role::Operator ? QStringLiteral("operator") : QStringLiteral("viewer");
}

std::optional<WebUsers::Role> WebUsers::roleOf(const QString &word)
{
    if (word == QLatin1String("viewer"))
        return Role::Viewer;
    if (word == QLatin1String("operator"))
        return Role::Operator;
    return std::nullopt;
}

bool WebUsers::isUserName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        // Only ASCII letters and digits count: a letter such as 'é' passes isLetterOrNumber but
        // fails the unicode() < 0x80 test.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('-')
            && c != QLatin1Char('.') && c != QLatin1Char('@'))
            return false;
    }
    return true;
}

WebUsers WebUsers::parse(const QByteArray &text, QStringList *errors)
{
    WebUsers w;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Error line numbers are i + 1, so blank and comment lines still count toward them.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // simplified() turns tabs and runs of spaces into single spaces, so "bob   viewer\tHASH"
        // gives three items.
        const QList<QByteArray> items = line.simplified().split(' ');
        auto fail = [&](const QString &why) {
            if (errors)
                errors->append(QStringLiteral("line %1: %2").arg(i + 1).arg(why));
        };
        if (items.size() != 3) {
            fail(QStringLiteral("NAME ROLE HASH expected"));
            continue;
        }
        const QString name = QString::fromUtf8(items.at(0));
        const auto role = roleOf(QString::fromUtf8(items.at(1)));
        if (!isUserName(name)) {
            fail(QStringLiteral("bad user name"));
            continue;
        }
        if (!role) {
            fail(QStringLiteral("role must be viewer or operator"));
            continue;
        }
        // Only a memory-hard hash is taken: a plain or fast one never.
        if (!items.at(2).startsWith("$argon2id$") || items.at(2).size() >= crypto_pwhash_STRBYTES) {
            fail(QStringLiteral("the hash is no Argon2id string of pravix --add-web-user"));
            continue;
        }
        // The first line for a name wins; each later one is reported and skipped.
        if (w.users.contains(name)) {
            fail(QStringLiteral("user %1 named twice").arg(name));
            continue;
        }
        w.users.insert(name, {name, *role, items.at(2)});
    }
    return w;
}

std::optional<WebUsers> WebUsers::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the users file [%1]").arg(path);
        return std::nullopt;
    }
    if (file.size() > maxUsersFileSize) {
        *error = QStringLiteral("the users file [%1] is too large").arg(path);
        return std::nullopt;
    }
    QStringList errors;
    // Any error at all refuses the file, whereas parse alone keeps the good lines.
    WebUsers w = parse(file.readAll(), &errors);
    if (!errors.isEmpty()) {
        *error = QStringLiteral("users file [%1]: %2").arg(path, errors.join(QStringLiteral("; ")));
        return std::nullopt;
    }
    return w;
}

const WebUsers::User *WebUsers::find(const QString &name) const
{
    const auto it = users.constFind(name);
    // The pointer refers into users and stays valid only while users is unchanged.
    return it == users.cend() ? nullptr : &*it;
}

std::optional<WebUsers::User> WebUsers::check(const QString &name, const QByteArray &password) const
{
    const User *u = find(name);
    // An unknown name costs a verification too, so that the time does not say which names exist.
    static const QByteArray dummy = hashPassword(QByteArrayLiteral("no such user"));
    // verify runs before u is tested, so both known and unknown names pay for one Argon2id
    // verification.
    const bool ok = verify(u ? u->hash : dummy, password);
    if (!u || !ok)
        return std::nullopt;
    return *u;
}

QByteArray WebUsers::hashPassword(const QByteArray &password)
{
    if (!sodiumReady())
        return QByteArray();
    char out[crypto_pwhash_STRBYTES];
    // The library writes a NUL-terminated string into out, and QByteArray(out) stops at that
    // terminator.
    if (crypto_pwhash_str_alg(out, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return QByteArray();
    return QByteArray(out);
}

bool WebUsers::verify(const QByteArray &hash, const QByteArray &password)
{
    // The hash must be shorter than crypto_pwhash_STRBYTES so that the zero-filled buffer keeps a
    // terminating NUL after the copy.
    if (!sodiumReady() || hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char buffer[crypto_pwhash_STRBYTES] = {};
    memcpy(buffer, hash.constData(), size_t(hash.size()));
    return crypto_pwhash_str_verify(buffer, password.constData(), quint64(password.size())) == 0;
}

bool WebUsers::addUser(const QString &path, const QString &name, Role role, const QByteArray &password,
                       QString *error)
{
    if (!isUserName(name)) {
        *error = QStringLiteral("bad user name [%1]: letters, digits, _ - . @ only").arg(name);
        return false;
    }
    QByteArray old;
    if (QFileInfo::exists(path)) {
        QFile in(path);
        // A file over the cap is reported as unreadable rather than read in part.
        if (!in.open(QIODevice::ReadOnly) || in.size() > maxUsersFileSize) {
            *error = QStringLiteral("cannot read the users file [%1]").arg(path);
            return false;
        }
        old = in.readAll();
    }
    // The hash is made before anything is written, so a failed hash leaves the file as it was.
    const QByteArray hash = hashPassword(password);
    if (hash.isEmpty()) {
        *error = QStringLiteral("the password could not be hashed");
        return false;
    }
    QByteArray text;
    for (const QByteArray &line : old.split('\n')) {
        const QList<QByteArray> items = line.simplified().split(' ');
        // Drops blank lines and any line whose first field is the name. With old text "alice
        // viewer H1\n\nbob operator H2\n", adding bob writes "alice viewer H1\nbob operator
        // NEW\n".
        if (line.trimmed().isEmpty() || (items.value(0) == name.toUtf8() && !line.trimmed().startsWith('#')))
            continue;
        text += line + '\n';
    }
    text += name.toUtf8() + ' ' + roleName(role).toUtf8() + ' ' + hash + '\n';
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the users file [%1]").arg(path);
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(text);
    // Until commit succeeds, the file at path keeps its old contents.
    if (!out.commit()) {
        *error = QStringLiteral("cannot write the users file [%1]").arg(path);
        return false;
    }
    return true;
}
