// What the in-process benchmarks share beside the test kit and the measuring helpers: the
// looks shown, timed inside the program, and a host that runs the real dialog modally
// while a controller thread drives it.
#ifndef WXORVALIS_BENCH_BENCHKIT_H
#define WXORVALIS_BENCH_BENCHKIT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "tests/kit/frames.h"
#include "tests/kit/inputtimer.h"
#include "tests/kit/testclient.h"

class LookPresenter;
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
    static void Install(LookPresenter& presenter, std::size_t capacity);
    static std::size_t Count();
    static const Shown& At(std::size_t i);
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
    // Every input event of the dialog's clients, timed.
    InputTimer& Inputs() const { return *m_inputs; }
    // Connects `client` to the guide port and waits until the dialog has accepted it.
    bool ConnectClient(TestClient& client);

private:
    wxOrvalisDialog* m_dialog = nullptr;
    InputTimer* m_inputs = nullptr;
};

} // namespace bench

#endif // WXORVALIS_BENCH_BENCHKIT_H
