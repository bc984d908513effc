#include <spdlog/cfg/helpers-inl.h>
