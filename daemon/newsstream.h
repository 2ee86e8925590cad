// The one place the headless server tells what it does: each frame's account, numbered and
// written as a record line once, and every switch, pulse, log line and client, handed to
// each of its readers in turn.
#ifndef WXORVALIS_DAEMON_NEWSSTREAM_H
#define WXORVALIS_DAEMON_NEWSSTREAM_H

#include <algorithm>
#include <string>
#include <vector>

#include "daemon/newsreader.h"

/// Numbers the frames' accounts, makes their record lines and hands all news to its readers.
class NewsStream
{
public:
    void AddReader(NewsReader& reader) { m_readers.push_back(&reader); }
    void RemoveReader(NewsReader& reader)
    {
        m_readers.erase(std::remove(m_readers.begin(), m_readers.end(), &reader), m_readers.end());
    }
    bool HasReaders() const { return !m_readers.empty(); }
    // Nothing more reaches the readers: the server is stopping.
    void Close() { m_readers.clear(); }

    void Frame(const FrameAccount& account);
    void Switch(const SwitchNews& news) { Each(&NewsReader::Switch, news); }
    void Pulse(const PulseNews& news) { Each(&NewsReader::Pulse, news); }
    void Log(const LogNews& news) { Each(&NewsReader::Log, news); }
    void Client(const ClientNews& news) { Each(&NewsReader::Client, news); }
    void Mount(const MountNews& news) { Each(&NewsReader::Mount, news); }
    void Mode(const ModeNews& news) { Each(&NewsReader::Mode, news); }

private:
    template <typename News>
    void Each(void (NewsReader::*read)(const News&), const News& news)
    {
        for (NewsReader* reader : m_readers)
            (reader->*read)(news);
    }

    std::vector<NewsReader*> m_readers;
    unsigned long m_frames = 0;
};

#endif // WXORVALIS_DAEMON_NEWSSTREAM_H
