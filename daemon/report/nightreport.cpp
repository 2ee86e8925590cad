// A record's report.
#include "daemon/report/nightreport.h"

#include <nlohmann/json.hpp>

#include "daemon/report/reportpage.h"
#include "server/version.h"

// The reader's callback holds this object's address, so the object must stay where it was built.
// Each line reaches all three collectors during the read.
NightReport::NightReport()
    : m_reader([this](const RecordLine& line) {
          m_summary.Take(line);
          m_columns.Take(line);
          m_lengths.Take(line);
      })
{
}

std::string NightReport::DataJson(const std::string& name) const
{
    nlohmann::json broken = nlohmann::json::array();
    for (const BrokenLine& line : m_reader.Broken())
        broken.push_back({{"line", line.number}, {"why", line.why}});
    nlohmann::json head;
    head["record"] = name;
    head["version"] = Build::kVersion;
    head["read_lines"] = m_reader.Lines();
    head["broken_count"] = m_reader.BrokenCount();
    head["broken"] = broken;
    // A name can hold bytes that are not UTF-8; they are replaced, where the default handler would
    // throw.
    std::string text = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Drops the closing brace so that the collectors' finished JSON is joined on as text, without
    // parsing it again.
    text.pop_back();
    text += ",\"summary\":" + m_summary.Json() + ",\"columns\":" + m_columns.Json() +
            ",\"lengths\":" + m_lengths.Json() + "}";
    return text;
}

std::string NightReport::Html(const std::string& name) const
{
    return ReportPage::Html(name, DataJson(name));
}
