#pragma once
// One argument of a tool's command line as its parser takes it: an option's name, and the value
// joined to it ("--name=value", as GNU tools take it) or else the next argument.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct OptionArgument {
    std::string name;
    std::optional<std::string> value; // joined to the name with '='
};

// Any thread; no lock. "--name=value" splits at its first '='; any other argument is all name.
OptionArgument SplitOptionArgument(const std::string& argument);
// Any thread; no lock. The value of the option at args[at]: the one joined to it, else the next
// argument (at then moves past it). False with "NAME: a value is missing" when there is none.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& at, const OptionArgument& option,
                     std::string& value, std::string& error);
