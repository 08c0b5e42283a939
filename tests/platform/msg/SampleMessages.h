#pragma once
// Messages of every class filled by rule, for round-trip tests and benchmarks.
#include <string>

#include "platform/msg/CNMessageBase.h"
#include "platform/msg/MessageCatalog.h"

namespace msgtest {

enum class Fill {
    Unset,  // every field left unset
    Empty,  // texts "", lists empty, objects set but holding none, integers 0
    Full,   // every field set: awkward texts, extreme integers, two list items, nested objects
};

// A message of the class with its fields filled; nested objects are filled down to `depth`.
CNMessageBase Sample(const platform::msg::ResolvedClass* cls, Fill fill, int depth = 2);

}  // namespace msgtest
