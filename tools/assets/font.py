"""The teletype's font strip: 86 cells of 16x32, red glyphs on black, from DejaVu Sans Mono.

The cell order is the teletype's glyph order.  Every glyph is placed on one common baseline and
centred in its cell by its ink box; the font size is the largest at which every glyph's ink stays
inside its cell with a one-pixel margin, so nothing bleeds into a neighbour.
"""
from PIL import Image, ImageDraw, ImageFont

FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
CELL_W, CELL_H = 16, 32
MARGIN = 1
RED = (255, 0, 0)

PUNCTUATION = "-=\\_+|[]{};':\",./<>?`~"
GLYPHS = (
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789"
    + PUNCTUATION
)
BLOCK_CELL = len(GLYPHS)  # 84: the cursor block
BLANK_CELL = BLOCK_CELL + 1  # 85: space
CELLS = BLANK_CELL + 1
assert len(PUNCTUATION) == 22 and CELLS == 86


def ink_boxes(font):
    return {ch: font.getbbox(ch) for ch in GLYPHS}


def fits(font):
    ascent, _ = font.getmetrics()
    baseline = baseline_for(font)
    for ch, (x0, y0, x1, y1) in ink_boxes(font).items():
        if x1 - x0 > CELL_W - 2 * MARGIN:
            return False
        # getbbox is relative to the ascent line; the glyph is drawn at y = baseline - ascent.
        top, bottom = baseline - ascent + y0, baseline - ascent + y1
        if top < MARGIN or bottom > CELL_H - MARGIN:
            return False
    return True


def baseline_for(font):
    """Baseline row that centres the font's tallest ink (brackets, bar) vertically in the cell."""
    ascent, _ = font.getmetrics()
    boxes = ink_boxes(font).values()
    top = min(b[1] for b in boxes) - ascent
    bottom = max(b[3] for b in boxes) - ascent
    return int(round((CELL_H - (bottom - top)) / 2 - top))


def choose_font():
    for size in range(28, 8, -1):
        font = ImageFont.truetype(FONT_PATH, size)
        if fits(font):
            return font
    raise RuntimeError("no font size fits the glyph cells")


def make_font_strip():
    font = choose_font()
    ascent, _ = font.getmetrics()
    baseline = baseline_for(font)
    strip = Image.new("RGB", (CELLS * CELL_W, CELL_H), (0, 0, 0))
    draw = ImageDraw.Draw(strip)
    for cell, ch in enumerate(GLYPHS):
        x0, _, x1, _ = font.getbbox(ch)
        left = cell * CELL_W + (CELL_W - (x1 - x0)) // 2 - x0
        draw.text((left, baseline - ascent), ch, font=font, fill=RED)
    block = BLOCK_CELL * CELL_W
    draw.rectangle([block + 1, 1, block + CELL_W - 2, CELL_H - 2], fill=RED)
    return strip


def font_size():
    return choose_font().size
