// Fuzz entry: an application image request of any bytes, as the direct
// image escape hands it on, checked and drawn into a recording render
// context on an A4 sheet.  Nothing may crash or read outside the input;
// whatever is accepted is recorded whole.
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "app_escapes.h"
#include "fuzz.h"
#include "gfx_image.h"
#include "job.h"
#include "pdev.h"
#include "render_ctx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pdrv;
  if (size > (1u << 20)) return 0;
  auto pdev = std::make_unique<RenderPdev>();
  OutputChannel channel;
  BackEndState state{};
  channel.mode = kChannelRecord;
  channel.backEnd = &state;
  pdev->channel = &channel;
  const PaperArea a4{9, 2100, 2970, 2000, 2870, 50, 50, {0, 0}, 50, 50, 50, 50, 0, 1};
  pdev->imposition.sheet = pdev->imposition.page = a4;
  pdev->imposition.resolutionX = pdev->imposition.resolutionY = 600;
  pdev->renderContext = rc_Create(pdev.get(), 1);
  if (!pdev->renderContext) return 0;
  app_DrawImageRequest(pdev.get(), DWORD(size), data);
  rc_Destroy(pdev->renderContext);
  gfx_FreeImageScratch(pdev.get()); /* the image buffers the PDEV keeps */
  return 0;
}
