#pragma once

#include <QString>
#include <functional>

namespace vellmora::test {

struct ChildOptions
{
    // Give up an administrator's rights (uid and gid 65534), so that
    // permission bits bind the work also when the tests run as root.
    bool unprivileged = false;
    // The largest file the work may write, in bytes (RLIMIT_FSIZE): a disk
    // that fills. Negative: no limit.
    long long maxFileSize = -1;
};

// Runs work in a forked child process and answers the text it returned, or a
// text that says how the child failed. Work that throws answers
// "unexpected exception".
QString runInChild(const std::function<QString()> &work, const ChildOptions &options = {});

} // namespace vellmora::test
