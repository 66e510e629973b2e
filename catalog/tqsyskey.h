// Collection keys made of several column values. Each part is written with
// its length in front ("1:A2:BC"), so no value, whatever characters it holds,
// can make two different column tuples meet in one key.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

std::string TQSysJoinKey(std::initializer_list<std::string_view> parts);
