// Frame-to-output latency: from a client's write() of a frame to the moment the first
// output of its pulse has reached the X server, beside a plain loopback send waking a
// thread blocked in recv, the two interleaved in the same run.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "bench/benchkit.h"
#include "server/frame.h"
#include "tests/kit/testlistener.h"
#include "widgets/pushbutton.h"

using namespace bench;

namespace
{
constexpr int kFrames = 500;
// One frame and one floor send share each 20 ms slot, 10 ms apart, so the two measurements do not
// compete; 500 slots take about 10 s.
constexpr long kPaceUs = 20000;

/// The floor: a loopback connection whose far end is a thread blocked in recv.
class LoopbackFloor
{
public:
    // Covers the early returns of Controller: destroying a thread that is still joinable would
    // terminate the process. After Finish the thread is no longer joinable, so nothing is closed
    // twice.
    ~LoopbackFloor()
    {
        if (m_thread.joinable())
            Finish();
    }

    bool Open()
    {
        if (!m_listener.IsOk() || !m_sender.Connect(m_listener.Port()))
            return false;
        m_receiver = m_listener.Accept(std::chrono::seconds(5));
        if (m_receiver < 0)
            return false;
        m_woken.assign(kFrames, 0);
        // Started last, once the socket and the full-size vector it uses are in place. The vector
        // is never resized while the thread runs and is read only after the join, so it needs no
        // lock.
        m_thread = std::thread([this] {
            char frame[Frame::kSize];
            for (int i = 0; i < kFrames; ++i)
            {
                std::size_t got = 0;
                // recv may hand over part of a frame, so the wake-up is stamped only when a whole
                // frame is in.
                while (got < sizeof frame)
                {
                    const ssize_t n = ::recv(m_receiver, frame + got, sizeof frame - got, 0);
                    if (n <= 0)
                        return;
                    got += static_cast<std::size_t>(n);
                }
                m_woken[i] = NowNs();
            }
        });
        return true;
    }
    std::int64_t Send(const std::string& frame)
    {
        // Stamped before the write, so the cost of the send counts as it does for the program's
        // frames. A failed send yields -1, which Controller filters out.
        const std::int64_t t = NowNs();
        return m_sender.Send(frame) ? t : -1;
    }
    std::vector<std::int64_t> Finish()
    {
        // Closing the sending end makes a blocked recv return 0, so the join ends even if fewer
        // than kFrames frames were sent. The descriptor is closed only after the thread has
        // stopped using it.
        m_sender.Close();
        m_thread.join();
        ::close(m_receiver);
        m_receiver = -1;
        return m_woken;
    }

private:
    TestListener m_listener;
    TestClient m_sender{false};
    int m_receiver = -1;
    std::thread m_thread;
    std::vector<std::int64_t> m_woken;
};

int Controller(Host& host, const std::string& jsonPath)
{
    TestClient client(false);
    LoopbackFloor floor;
    if (!host.ConnectClient(client) || !floor.Open())
    {
        Say("latency: cannot connect\n");
        return 1;
    }
    std::vector<double> latency;
    std::vector<double> toHandler;
    std::vector<std::int64_t> floorSent;
    std::int64_t next = NowNs();
    Say("latency: %d frames, %ld ms apart\n", kFrames, kPaceUs / 1000);
    for (int i = 0; i < kFrames; ++i)
    {
        // Both logs keep growing over the run; these starting indices limit the searches below to
        // what this frame caused.
        const std::size_t shownFrom = ShownLog::Count();
        const std::size_t callsFrom = host.Inputs().Count();
        const std::string frame = MakeFrame(ClientStamp(), 1, 0);
        const std::int64_t written = NowNs();
        if (!client.Send(frame))
            return 1;
        // The deadline moves by a fixed step from the start of the run, so a late wake-up in one
        // slot does not shift all later ones.
        next += kPaceUs * 1000;
        SleepUs(kPaceUs / 2);
        floorSent.push_back(floor.Send(MakeFrame(ClientStamp(), 1, 0)));
        // The division rounds down, hence the extra microsecond: with 2500 ns left it sleeps 3 us,
        // not 2.
        while (NowNs() < next)
            SleepUs((next - NowNs()) / 1000 + 1);
        // The pulse of 1 ms ended long ago: find its first look.
        for (std::size_t s = shownFrom; s < ShownLog::Count(); ++s)
            if (ShownLog::At(s).state == wxPushButton::STATE_PRESSED)
            {
                // A frame whose pressed look was not logged adds no sample, so the summary's n can
                // be below kFrames.
                latency.push_back((ShownLog::At(s).ns - written) / 1e6);
                break;
            }
        if (host.Inputs().Count() > callsFrom)
            toHandler.push_back((host.Inputs().At(callsFrom).startNs - written) / 1e6);
    }
    const std::vector<std::int64_t> woken = floor.Finish();
    std::vector<double> floorMs;
    // An entry still 0 was never received and a -1 was never sent; neither gives a latency.
    for (int i = 0; i < kFrames; ++i)
        if (woken[i] > 0 && floorSent[i] > 0)
            floorMs.push_back((woken[i] - floorSent[i]) / 1e6);

    Json figures;
    figures["frames"] = kFrames;
    figures["floor"] = Summarise(floorMs);
    figures["shown"] = Summarise(latency);
    figures["to_handler"] = Summarise(toHandler);
    return WriteJson(jsonPath, Json{{"latency", figures}}) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }
    const std::string jsonPath = argv[1];
    return Host::Run(argv[0], [&](Host& host) { return Controller(host, jsonPath); });
}
