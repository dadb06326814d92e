package korvindel.bdsup2sub;

/**
 * The run-length code of PGS object data. A byte other than 0 is one pixel of that index;
 * 0 starts a code: 00 ends the line, 00 0L ("L" six bits) or 00 4L LL is a run of index 0,
 * 00 8L CC or 00 CL LL CC a run of index CC.
 */
final class Rle {
  private Rle() {}

  static Bitmap decode(byte[] data, int width, int height, long offset, int objectId)
      throws PgsFormatException {
    Bitmap bitmap = new Bitmap(width, height);
    final byte[] out = bitmap.indices;
    int at = 0;
    int x = 0;
    int y = 0;
    while (at < data.length && y < height) {
      int color = data[at++] & 0xFF;
      int run = 1;
      if (color == 0) {
        if (at >= data.length) break;
        final int code = data[at++] & 0xFF;
        if (code == 0) { // end of line; a short line keeps index 0, as decoders fill it
          x = 0;
          ++y;
          continue;
        }
        run = code & 0x3F;
        if ((code & 0x40) != 0) {
          if (at >= data.length) throw cut(offset, objectId);
          run = (run << 8) | (data[at++] & 0xFF);
        }
        if ((code & 0x80) != 0) {
          if (at >= data.length) throw cut(offset, objectId);
          color = data[at++] & 0xFF;
        } else {
          color = 0;
        }
      }
      if (x + run > width) {
        throw new PgsFormatException(offset,
            "object " + objectId + " line " + y + " holds more than its " + width + " pixels");
      }
      if (color != 0) {
        final int base = y * width + x;
        java.util.Arrays.fill(out, base, base + run, (byte) color);
      }
      x += run;
    }
    return bitmap;
  }

  private static PgsFormatException cut(long offset, int objectId) {
    return new PgsFormatException(offset, "object " + objectId + " data ends inside a run code");
  }

  static byte[] encode(Bitmap bitmap) {
    final int width = bitmap.width;
    final byte[] in = bitmap.indices;
    ByteSink out = new ByteSink(bitmap.width * bitmap.height / 4 + 2 * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
      final int row = y * width;
      int x = 0;
      while (x < width) {
        final int color = in[row + x] & 0xFF;
        int run = 1;
        while (x + run < width && (in[row + x + run] & 0xFF) == color && run < 16383) ++run;
        if (color != 0 && run < 3) {
          for (int i = 0; i < run; ++i) out.u8(color);
        } else {
          out.u8(0);
          final int kind = color == 0 ? 0x00 : 0x80;
          if (run < 64) {
            out.u8(kind | run);
          } else {
            out.u8(kind | 0x40 | (run >> 8));
            out.u8(run & 0xFF);
          }
          if (color != 0) out.u8(color);
        }
        x += run;
      }
      out.u8(0);
      out.u8(0);
    }
    return out.toArray();
  }
}
