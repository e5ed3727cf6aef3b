/*
 * Gives the real user ID of the process as decimal text.
 */
#include <unistd.h>

#include "ui/window/user_account.h"

namespace tessaly {

QString UserAccountId() {
    return QString::number(::getuid());
}

}  // namespace tessaly
