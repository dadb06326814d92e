package korvindel.bdsup2sub;

/**
 * A palette of an epoch: 256 entries of Y, Cr, Cb and alpha. Entries a palette segment does
 * not define stay fully transparent, as players treat them.
 */
final class Palette {
  final int[] y = new int[256];
  final int[] cr = new int[256];
  final int[] cb = new int[256];
  final int[] alpha = new int[256];
  final boolean[] defined = new boolean[256];

  Palette() {
    java.util.Arrays.fill(y, 16);
    java.util.Arrays.fill(cr, 128);
    java.util.Arrays.fill(cb, 128);
  }

  Palette copy() {
    Palette p = new Palette();
    System.arraycopy(y, 0, p.y, 0, 256);
    System.arraycopy(cr, 0, p.cr, 0, 256);
    System.arraycopy(cb, 0, p.cb, 0, 256);
    System.arraycopy(alpha, 0, p.alpha, 0, 256);
    System.arraycopy(defined, 0, p.defined, 0, 256);
    return p;
  }

  /** Applies a palette segment's entries; returns the palette id it names. */
  int apply(Segment s) throws PgsFormatException {
    ByteCursor c = new ByteCursor(s, "palette segment");
    final int id = c.u8();
    c.u8(); // version
    if ((s.payload.length - 2) % 5 != 0) {
      throw new PgsFormatException(s.offset,
          "palette segment of " + s.payload.length + " bytes does not hold whole 5-byte entries");
    }
    while (c.remaining() > 0) {
      final int index = c.u8();
      y[index] = c.u8();
      cr[index] = c.u8();
      cb[index] = c.u8();
      alpha[index] = c.u8();
      defined[index] = true;
    }
    return id;
  }

  static int idOf(Segment s) { return s.payload.length > 0 ? s.payload[0] & 0xFF : 0; }
}
