#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The users of the web view, one per line of the WEB_USERS file:
//   NAME ROLE HASH
// ROLE is "viewer" or "operator"; HASH is libsodium's Argon2id string
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"). Blank lines and lines
// beginning with '#' are left out. pravix --add-web-user writes the lines.
class WebUsers
{
public:
    enum class Role { Viewer, Operator };
    struct User {
        QString name;
        Role role = Role::Viewer;
        QByteArray hash;
    };

    // Reads the file's text; a line that cannot be used is named in errors
    // and left out.
    static WebUsers parse(const QByteArray &text, QStringList *errors = nullptr);
    static std::optional<WebUsers> readFile(const QString &path, QString *error);

    bool isEmpty() const { return users.isEmpty(); }
    int size() const { return int(users.size()); }
    const User *find(const QString &name) const;
    // The user when name and password match, else nothing. The time spent
    // is the same for an unknown name as for a known one.
    std::optional<User> check(const QString &name, const QByteArray &password) const;

    static QString roleName(Role r);
    static std::optional<Role> roleOf(const QString &word);
    static bool isUserName(const QString &name);
    // A new Argon2id hash of password (interactive limits: about 0.1 s and 64 MB).
    static QByteArray hashPassword(const QByteArray &password);
    static bool verify(const QByteArray &hash, const QByteArray &password);

    // Adds or replaces the user's line in the file (created with mode 0600).
    static bool addUser(const QString &path, const QString &name, Role role, const QByteArray &password,
                        QString *error);

private:
    QHash<QString, User> users;
};
