// Sanitizer exit codes for the children (see child_sanitizer_status.h).
#include "child_sanitizer_status.h"

#include <cstdlib>
#include <string>

namespace veqtest {
namespace {

// Later settings win in the sanitizers' option strings, so appending
// overrides an exit code set earlier without losing the other options.
void append_option(const char* variable, const std::string& option)
{
    const char* current = getenv(variable);
    std::string value = current != nullptr ? current : "";
    if (value.find(option) != std::string::npos)
        return;
    value += (value.empty() ? "" : ":") + option;
    setenv(variable, value.c_str(), 1);
}

} // namespace

void give_sanitizers_their_own_status()
{
    append_option("ASAN_OPTIONS", "exitcode=" + std::to_string(address_sanitizer_status));
    append_option("LSAN_OPTIONS", "exitcode=" + std::to_string(address_sanitizer_status));
    append_option("UBSAN_OPTIONS", "halt_on_error=1:exitcode=" +
                                       std::to_string(undefined_behaviour_status));
}

void skip_leak_checks_in_children()
{
    append_option("ASAN_OPTIONS", "detect_leaks=0");
}

} // namespace veqtest
