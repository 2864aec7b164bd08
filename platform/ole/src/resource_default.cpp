// The resources of a module or program that packs none. A target that calls ole_add_resources
// gets a strong definition from the generated source, which the linker prefers to this one.
#include "ole/resource.h"

namespace ole::resource {

__attribute__((weak)) const Table& ModuleResources() {
    static const Table empty;
    return empty;
}

}  // namespace ole::resource
