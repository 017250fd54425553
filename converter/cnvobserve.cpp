// cnvobserve - the watched reading. Kept apart from the conversion itself
// so that gliffen, which never watches, links no unwinding: an observer
// may throw, and the call's memory is released then too.
#include "cnvobserve.h"

#include "cnvrun.h"

namespace {

struct memory_holder {
    cnv_memory memory;
    memory_holder() = default;
    memory_holder(const memory_holder &) = delete;
    memory_holder &operator=(const memory_holder &) = delete;
    ~memory_holder() { cnv_memory_free(memory); }
};

}  // namespace

cnv_result cnv_read_watched(std::FILE *in, psf_file *font, const cnv_options &options, const cnv_observer &observer)
{
    memory_holder held;
    return cnv_read_into(in, font, options, &observer, held.memory);
}
