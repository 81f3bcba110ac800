// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/PlaceholderPainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>

namespace velorin {

// Keeps one Pango layout for its lifetime and draws it straight into the caller's pixels. paint
// wraps the buffer's memory in a cairo surface, fills the picture black, then shows the text at
// the row textTop gives. Each paint changes the shared layout's text and size, so two calls must
// not overlap on one painter.
PlaceholderPainter::PlaceholderPainter(double fontPixels, int textOffset) : textOffset_(textOffset) {
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    layout_ = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, fontPixels * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER);
    pango_layout_set_single_paragraph_mode(layout_, TRUE);
}

PlaceholderPainter::~PlaceholderPainter() {
    g_object_unref(layout_);
    g_object_unref(context_);
}

int PlaceholderPainter::textTop(int height) const {
    // The text box's lower edge lies at (-height) / 2 + offset counted upward
    // from the bottom edge, so its top edge is height / 2 - offset rows down.
    const int bottomUp = -height / 2 + textOffset_;
    // With height 720 and offset 30, bottomUp is -330 and the result 720 - 390 = 330, which is 30
    // rows above the middle.
    return height - (bottomUp + height);
}

bool PlaceholderPainter::paint(media::PixelBuffer& buffer, const std::string& text) {
    if (buffer.format() != media::PixelFormat::BGRA) return false;
    const int width = buffer.width();
    const int height = buffer.height();
    const std::size_t stride = buffer.bytesPerRow();
    // Rows are filled as 32-bit words, and cairo rejects a stride shorter than its own minimum for
    // the width.
    if (stride % 4 != 0 || static_cast<int>(stride) < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
        return false;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(buffer.baseAddress(), CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(stride));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    // Opaque black everywhere (cleared and filled in one pass), as 32-bit words.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer.baseAddress() + y * stride);
        // ARGB32 is a native-endian word with alpha on top, so on a little-endian machine its
        // bytes lie as B, G, R, A. Padding past the width is left alone.
        std::fill_n(row, width, 0xFF000000u);
    }
    // The fill bypassed cairo, which has to be told before it draws on these pixels.
    cairo_surface_mark_dirty(surface);

    cairo_t* cr = cairo_create(surface);
    cairo_save(cr);
    pango_layout_set_width(layout_, width * PANGO_SCALE);
    pango_layout_set_height(layout_, height * PANGO_SCALE);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    pango_cairo_update_context(cr, context_);
    // The context may just have changed to suit this surface, so the layout must drop what it
    // computed earlier.
    pango_layout_context_changed(layout_);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, 0, textTop(height));
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return true;
}

}  // namespace velorin
