// The imports of page_imports.h, forwarded to the page object the element
// gives its own instance of the module (Module.page, kaflo-player.js).
#include "page_imports.h"

#include <emscripten.h>

// clang-format off
EM_JS(int, kaflo_page_stopping, (), { return Module.page.stopping() ? 1 : 0; });
EM_JS(void, kaflo_page_present, (const std::uint32_t *rgba, int width, int height,
                                 const int *rects, int count, int number, int picture), {
    Module.page.present(HEAPU8, rgba, width, height, HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * count),
                        number, picture !== 0);
});
EM_ASYNC_JS(void, page_delay, (int ms, int number), { await Module.page.delay(ms, number); });
EM_JS(int, kaflo_page_key, (int take), { return Module.page.key(take !== 0); });
EM_ASYNC_JS(void, page_wait_key, (), { await Module.page.waitKey(); });
EM_ASYNC_JS(int, page_open, (const char *name), {
    return await Module.page.open(UTF8ToString(name));
});
EM_JS(long, kaflo_page_read, (int handle, char *into, long size), {
    return Module.page.read(handle, HEAPU8, into, size);
});
EM_ASYNC_JS(void, page_wait_bytes, (int handle), { await Module.page.waitBytes(handle); });
EM_JS(void, kaflo_page_close, (int handle), { Module.page.close(handle); });
EM_JS(void, kaflo_page_ended, (int status, int pictures, int read_error), {
    Module.page.ended(status, pictures, read_error !== 0);
});
// clang-format on

// The waiting ones under the names of page_imports.h: an EM_ASYNC_JS
// function is imported under a name of its own, which marks it as one that
// waits.
void kaflo_page_delay(int ms, int number) {
    page_delay(ms, number);
}

void kaflo_page_wait_key() {
    page_wait_key();
}

int kaflo_page_open(const char *name) {
    return page_open(name);
}

void kaflo_page_wait_bytes(int handle) {
    page_wait_bytes(handle);
}
