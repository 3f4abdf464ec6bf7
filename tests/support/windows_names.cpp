// Windows readings of a path (see windows_names.h).
#include "windows_names.h"

#include <cctype>
#include <set>

namespace veqtest {

namespace {

// Device names as Windows knows them, upper case. The port digits include
// the superscripts 1, 2 and 3 of Windows-1252 (B9, B2, B3).
std::set<std::string> device_names()
{
    std::set<std::string> names = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string port : {"COM", "LPT"}) {
        for (char digit : std::string("123456789\xB9\xB2\xB3"))
            names.insert(port + digit);
    }
    return names;
}

// The name Windows looks up as a device: before the first dot, trailing
// spaces dropped, in upper case.
std::string device_part(const std::string& segment)
{
    std::string base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& character : base)
        character = static_cast<char>(toupper(static_cast<unsigned char>(character)));
    return base;
}

std::string segment_problem(const std::string& segment)
{
    for (char character : segment) {
        unsigned char byte = static_cast<unsigned char>(character);
        if (byte < 32 || std::string("<>:\"|?*/").find(character) != std::string::npos)
            return "a refused character in \"" + segment + "\"";
    }
    if (!segment.empty() && (segment.back() == '.' || segment.back() == ' '))
        return "a trailing dot or space in \"" + segment + "\"";
    static const std::set<std::string> devices = device_names();
    if (devices.count(device_part(segment)) != 0)
        return "the device name \"" + segment + "\"";
    return "";
}

} // namespace

std::string windows_name_problem(const std::string& relative_path)
{
    if (!relative_path.empty() && relative_path[0] == '\\')
        return "a leading separator";
    size_t begin = 0;
    for (;;) {
        size_t end = relative_path.find('\\', begin);
        std::string problem = segment_problem(relative_path.substr(begin, end - begin));
        if (!problem.empty())
            return problem;
        if (end == std::string::npos)
            return "";
        begin = end + 1;
    }
}

} // namespace veqtest
