// What the in-process benchmarks share: the looks shown and the input calls, timed inside
// the program, and a host that runs the real dialog modally while a controller thread
// drives it.
#ifndef WXORVALIS_BENCH_BENCHKIT_H
#define WXORVALIS_BENCH_BENCHKIT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"

class wxOrvalisDialog;

namespace bench
{
/// One change of look that reached the X server, as the button's shown hook saw it.
struct Shown
{
    std::int64_t ns;
    long id;
    int state;
};

/// Every look shown, written by the GUI thread and read by the controller.
class ShownLog
{
public:
    static void Install(std::size_t capacity);
    static std::size_t Count();
    static const Shown& At(std::size_t i);
};

/// The dialog's socket-input handling, timed around the handler itself.
struct InputCall
{
    std::int64_t startNs;
    std::int64_t endNs;
    std::int64_t cpuNs; // GUI thread CPU spent inside
};

/// Wraps the dispatch of every wxSOCKET_INPUT event to the dialog. The filter sees the
/// event before any handler, processes it itself and so knows exactly when it ends.
class InputTimer
{
public:
    static void Install(std::size_t capacity);
    static std::size_t Count();
    static const InputCall& At(std::size_t i);
    // Blocks the controller until `count` calls have ended or `timeoutMs` passed.
    static bool WaitForCount(std::size_t count, int timeoutMs);
};

/// The real dialog, shown modally as the program shows it, and a controller thread.
class Host
{
public:
    // Runs `controller` on a thread of its own while the dialog's modal loop runs on the
    // main thread; returns when the controller has returned and the dialog has closed.
    static int Run(char* program, const std::function<int(Host&)>& controller);

    // Runs `fn` on the GUI thread and waits for it.
    void OnGui(const std::function<void()>& fn);
    wxOrvalisDialog* Dialog() const { return m_dialog; }
    // Connects `client` and waits until the dialog has accepted it.
    bool ConnectClient(Client& client);

private:
    wxOrvalisDialog* m_dialog = nullptr;
};

} // namespace bench

#endif // WXORVALIS_BENCH_BENCHKIT_H
