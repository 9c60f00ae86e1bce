#pragma once

#include <QString>
#include <functional>

namespace vellmora::test {

// Runs body as a user that file permissions bind: for root in a forked child
// that has dropped to nobody (uid and gid 65534), for anyone else right here.
// Answers what body answered, or a text that starts with "child:" when the
// child could not run it.
QString runUnprivileged(const std::function<QString()> &body);

// Lets nobody into folder (and lets it write there when writable).
void openToEveryone(const QString &folder, bool writable);

} // namespace vellmora::test
