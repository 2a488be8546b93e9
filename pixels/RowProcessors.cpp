#include "pixels/RowProcessors.h"

#include "pixels/RowProcessor.h"

namespace quorallix {

#define QUORALLIX_ROW_PROCESSOR(name, Codec, Order)                                    \
    int32_t name(void* refcon, int32_t x, int32_t y, void* in, void* out)              \
    {                                                                                  \
        return processRow<Codec, Order>(refcon, x, y, in, out);                        \
    }

QUORALLIX_ROW_PROCESSOR(processRowARGB8, Codec8, OrderARGB)
QUORALLIX_ROW_PROCESSOR(processRowARGB16, Codec16, OrderARGB)
QUORALLIX_ROW_PROCESSOR(processRowARGBFloat, CodecFloat, OrderARGB)
QUORALLIX_ROW_PROCESSOR(processRowBGRA8, Codec8, OrderBGRA)
QUORALLIX_ROW_PROCESSOR(processRowBGRA16, Codec16, OrderBGRA)
QUORALLIX_ROW_PROCESSOR(processRowBGRAFloat, CodecFloat, OrderBGRA)

#undef QUORALLIX_ROW_PROCESSOR

} // namespace quorallix
