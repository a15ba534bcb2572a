/*
 * Splits an argument at '=' and fetches an option's value.
 */
#include "tools/common/OptionArgument.h"

OptionArgument SplitOptionArgument(const std::string& argument) {
    const auto equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) {
        return {argument, std::nullopt};
    }
    // "--a=b=c" gives "--a" and "b=c"; "--a=" gives a present but empty value, so the next
    // argument is not taken.
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& at, const OptionArgument& option,
                     std::string& value, std::string& error) {
    if (option.value) {
        value = *option.value;
        return true;
    }
    if (at + 1 >= args.size()) {
        error = option.name + ": a value is missing";
        return false;
    }
    // Taken whatever it looks like, a leading dash included.
    value = args[++at];
    return true;
}
