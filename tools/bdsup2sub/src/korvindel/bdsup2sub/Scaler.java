package korvindel.bdsup2sub;

/**
 * Scales a caption bitmap placed in the frame as if the whole frame were scaled: output pixel
 * c of the frame samples source position (c + 0.5) / s - 0.5, so a caption lands at the scaled
 * position with the right sub-pixel phase. Filtering runs on alpha-premultiplied Y, Cb, Cr, A
 * (transparent pixels do not bleed their colour into the edges); the result is mapped back to
 * the nearest entry among the indices the source bitmap uses.
 */
final class Scaler {
  /** A scaled bitmap and where it sits in the scaled frame. */
  static final class Placed {
    final Bitmap bitmap;
    final int x;
    final int y;

    Placed(Bitmap bitmap, int x, int y) {
      this.bitmap = bitmap;
      this.x = x;
      this.y = y;
    }
  }

  /** The filter taps of one axis: for each output pixel a first source pixel and weights. */
  private static final class Taps {
    int start;  // first output pixel in the frame
    int length;
    int[] first;
    int[] count;
    float[] weights;  // length * maxTaps
    int maxTaps;
  }

  private final Filter filter;
  private final double scale;
  private final QuantCache cache = new QuantCache();

  Scaler(Filter filter, double scale) {
    this.filter = filter;
    this.scale = scale;
  }

  /** The first scaled pixel covered by a span starting at `position` (floor(position * s)). */
  static int scaledStart(int position, double s) {
    return (int) Math.floor(position * s + 1e-9);
  }

  /** One past the last scaled pixel covered by a span ending at `end`. */
  static int scaledEnd(int end, double s) {
    return (int) Math.ceil(end * s - 1e-9);
  }

  Placed scale(Bitmap src, int x, int y, Palette palette) {
    Taps h = taps(x, src.width);
    Taps v = taps(y, src.height);
    final int sw = src.width;
    final int dw = h.length;
    final int dh = v.length;

    // Premultiplied colours of every palette index.
    final float[] colour = new float[256 * 4];
    for (int i = 0; i < 256; ++i) {
      final float a = palette.alpha[i] / 255f;
      colour[i * 4] = a * (palette.y[i] - 16);
      colour[i * 4 + 1] = a * (palette.cb[i] - 128);
      colour[i * 4 + 2] = a * (palette.cr[i] - 128);
      colour[i * 4 + 3] = palette.alpha[i];
    }

    // Horizontal pass; rows without a visible pixel stay zero.
    final float[] rows = new float[src.height * dw * 4];
    final boolean[] used = new boolean[256];
    for (int r = 0; r < src.height; ++r) {
      final int base = r * sw;
      boolean visible = false;
      for (int k = 0; k < sw; ++k) {
        final int index = src.indices[base + k] & 0xFF;
        used[index] = true;
        if (colour[index * 4 + 3] != 0f) visible = true;
      }
      if (!visible) continue;
      final int out = r * dw * 4;
      for (int j = 0; j < dw; ++j) {
        float cy = 0, cb = 0, cr = 0, ca = 0;
        final int first = h.first[j];
        final int wbase = j * h.maxTaps;
        for (int t = 0; t < h.count[j]; ++t) {
          final float w = h.weights[wbase + t];
          final int ci = (src.indices[base + first + t] & 0xFF) * 4;
          cy += w * colour[ci];
          cb += w * colour[ci + 1];
          cr += w * colour[ci + 2];
          ca += w * colour[ci + 3];
        }
        rows[out + j * 4] = cy;
        rows[out + j * 4 + 1] = cb;
        rows[out + j * 4 + 2] = cr;
        rows[out + j * 4 + 3] = ca;
      }
    }

    Quantiser quantiser = new Quantiser(used, colour, palette, cache);
    Bitmap result = new Bitmap(dw, dh);
    final float[] acc = new float[dw * 4];
    for (int i = 0; i < dh; ++i) {
      java.util.Arrays.fill(acc, 0f);
      final int first = v.first[i];
      final int wbase = i * v.maxTaps;
      for (int t = 0; t < v.count[i]; ++t) {
        final float w = v.weights[wbase + t];
        final int row = (first + t) * dw * 4;
        for (int k = 0; k < dw * 4; ++k) acc[k] += w * rows[row + k];
      }
      final int out = i * dw;
      for (int j = 0; j < dw; ++j) {
        result.indices[out + j] =
            (byte) quantiser.nearest(acc[j * 4], acc[j * 4 + 1], acc[j * 4 + 2], acc[j * 4 + 3]);
      }
    }
    return new Placed(result, h.start, v.start);
  }

  private Taps taps(int position, int length) {
    final double s = scale;
    final double shrink = Math.min(s, 1.0);
    final double radius = filter.radius / shrink;
    Taps taps = new Taps();
    taps.start = scaledStart(position, s);
    taps.length = Math.max(1, scaledEnd(position + length, s) - taps.start);
    taps.maxTaps = (int) Math.ceil(2 * radius) + 2;
    taps.first = new int[taps.length];
    taps.count = new int[taps.length];
    taps.weights = new float[taps.length * taps.maxTaps];
    final double[] w = new double[taps.maxTaps];
    for (int j = 0; j < taps.length; ++j) {
      final double centre = (taps.start + j + 0.5) / s - 0.5 - position;
      final int left = (int) Math.ceil(centre - radius);
      final int right = Math.min(left + taps.maxTaps - 1, (int) Math.floor(centre + radius));
      double total = 0;
      for (int k = left; k <= right; ++k) {
        w[k - left] = filter.weight((k - centre) * shrink);
        total += w[k - left];
      }
      // Taps outside the bitmap read transparent pixels: they count in the normalisation but
      // add nothing, so edges fade as they would in a scaled frame.
      final int from = Math.max(left, 0);
      final int to = Math.min(right, length - 1);
      taps.first[j] = from;
      taps.count[j] = Math.max(0, to - from + 1);
      for (int k = from; k <= to; ++k) {
        taps.weights[j * taps.maxTaps + k - from] = (float) (w[k - left] / total);
      }
    }
    return taps;
  }
}
