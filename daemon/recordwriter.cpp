// The pulse record's file.
#include "daemon/recordwriter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/notice.h"

namespace
{
int OpenForAppending(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}
} // namespace

RecordWriter::RecordWriter(const std::string& path, std::FILE* notices) : m_path(path), m_notices(notices)
{
    if (path == "-")
    {
        m_fd = STDOUT_FILENO;
        return;
    }
    m_file.Reset(OpenForAppending(path));
    if (!m_file.IsOpen())
        m_error = std::strerror(errno);
    m_fd = m_file.Get();
}

RecordWriter::~RecordWriter()
{
    Close();
}

void RecordWriter::Frame(const FrameAccount&, const std::string& line)
{
    if (!m_closed)
        WriteLine(line + '\n');
}

// One write a line where the system allows it, so that a reader following the file (or a
// kill) sees either the whole line or a part that has no line break yet.
void RecordWriter::WriteLine(const std::string& text)
{
    if (m_fd < 0)
        return;
    struct stat before = {};
    const bool regular = ::fstat(m_fd, &before) == 0 && S_ISREG(before.st_mode);
    std::size_t done = 0;
    int error = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == text.size())
    {
        if (m_lostSinceWritten != 0)
            Say("the record '" + m_path + "' is written again; " + std::to_string(m_lostSinceWritten) +
                (m_lostSinceWritten == 1 ? " line was" : " lines were") + " lost");
        m_lostSinceWritten = 0;
        return;
    }
    // A cut line would glue itself to the next one that goes: the file is cut back to
    // where this line began, which only a regular file allows.
    if (done != 0 && regular && ::ftruncate(m_fd, before.st_size) != 0)
        error = errno;
    if (m_lostSinceWritten == 0)
        Say("cannot write the record '" + m_path + "': " + std::strerror(error) +
            "; serving on, and trying again with each line");
    ++m_lostSinceWritten;
    ++m_lost;
}

void RecordWriter::Reopen()
{
    if (!m_file.IsOpen())
        return;
    const int fd = OpenForAppending(m_path);
    if (fd < 0)
    {
        Say("cannot reopen the record '" + m_path + "': " + std::strerror(errno) + "; writing on to the file it had");
        return;
    }
    m_file.Reset(fd);
    m_fd = fd;
}

void RecordWriter::Close()
{
    m_closed = true;
    if (m_fd < 0)
        return;
    if (m_lostSinceWritten != 0)
        Say(std::to_string(m_lostSinceWritten) + (m_lostSinceWritten == 1 ? " line" : " lines") +
            " of the record '" + m_path + "' could not be written");
    m_file.Reset();
    m_fd = -1;
}

void RecordWriter::Say(const std::string& text)
{
    if (m_notices)
        SayNotice(m_notices, text);
}
