#pragma once

// Fails the running test when the project's own code calls the file system
// (stat, lstat, fstatat, statx, open, openat, access, faccessat, opendir) on
// the GUI thread: the GUI thread only awaits, and a hung mount must never
// freeze a window.
//
// Linked into every view, queue and shell test (tests/ui, tests/queue,
// tests/shell), where it is on from the start, and follows calls made
// through Qt Core (QFile, QFileInfo, QDir, QSettings, ...) up to the code
// that asked Qt for them. QUILLMOOR_GUI_THREAD_FILE_CHECK=0 turns it off for
// a run.
//
// The caller is the first frame above the call outside the C and C++
// libraries and Qt Core: a frame in the project's code (the libraries
// linked into the test) is a fault. The test's own code (its fixtures write
// files on the GUI thread by design), Qt's own reads (its start-up, fonts,
// icons, styles and plug-ins, reached from Qt's other libraries), the
// program's own installed resources, the kernel's memory figures and every
// other library are not the project's; nor is a project function the test
// calls itself that calls the file system itself (a bookmark made to set up
// a case; a read it asks Qt Core for counts: the test wraps its own set-up in
// Allowed). A few reads are on the GUI thread by design and named in
// GuiThreadFileCheck.cpp.

namespace GuiThreadFileCheck {

void setEnabled(bool enabled);
bool isEnabled();
// Whether a call made by Qt Core (QFile, QFileInfo, QDir, QSettings, ...) is
// followed up to the code that asked Qt for it, and a fault when that is the
// project's. On by default.
void setFollowsQtCore(bool follow);
bool followsQtCore();
// How many faults were reported since the process started.
int faultCount();

// Lets the current thread touch the file system while it lives, for the few
// places a test must set something up through project code.
class Allowed
{
public:
    Allowed();
    ~Allowed();
    Allowed(const Allowed &) = delete;
    Allowed &operator=(const Allowed &) = delete;
};

} // namespace GuiThreadFileCheck
