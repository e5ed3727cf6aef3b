#pragma once
// Who runs the editor, as the operating system tells one account from another. One implementation
// per platform (user_account_posix.cpp).

#include <QString>

namespace tessaly {

// The account's number on this machine as text; unlike a user name it cannot be taken by another
// account.
QString UserAccountId();

}  // namespace tessaly
