// The report's page.
#include "daemon/report/reportpage.h"

namespace
{
// What the page's text must not hold as such: "<" of "</script>" ends the data's element
// and "&" begins an entity in the title; both written as JSON's or HTML's escapes.
std::string InScript(const std::string& json)
{
    std::string text;
    text.reserve(json.size());
    for (char c : json)
        if (c == '<')
            text += "\\u003c";
        else
            text += c;
    return text;
}

std::string InText(const std::string& title)
{
    std::string text;
    for (char c : title)
        switch (c)
        {
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '&':
            text += "&amp;";
            break;
        default:
            text += c;
        }
    return text;
}
} // namespace

std::string ReportPage::Html(const std::string& title, const std::string& data)
{
    // The head ends inside <title>: the record's name, then the rest of the head up to
    // the data's element.
    const std::string_view head = Head();
    const std::size_t cut = head.find("</title>");
    std::string page(head.substr(0, cut));
    page += InText(title);
    page += head.substr(cut);
    page += InScript(data);
    page += Tail();
    return page;
}
