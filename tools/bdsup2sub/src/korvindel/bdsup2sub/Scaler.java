package korvindel.bdsup2sub;

/**
 * Scales a caption bitmap placed in the frame as if the whole frame were scaled: output pixel
 * c of the frame samples source position (c + 0.5) / s - 0.5, so a caption lands at the scaled
 * position with the right sub-pixel phase. Filtering runs on alpha-premultiplied Y, Cb, Cr, A
 * (transparent pixels do not bleed their colour into the edges); the result is mapped back to
 * the caption's palette. One instance per thread: it keeps working memory between captions.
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
    int start; // first output pixel in the frame
    int length;
    int[] first;
    int[] count;
    float[] weights; // length * maxTaps
    // Per output pixel, maxTaps + 1 running totals of its weights: the weights of taps
    // [a, b) sum to cumulative[b] - cumulative[a].
    float[] cumulative;
    int maxTaps;
  }

  private final Filter filter;
  private final QuantCache cache = new QuantCache();
  // Working memory kept from caption to caption, so a film's worth of captions makes little
  // garbage (and the collector keeps the heap small).
  private float[] rows = new float[0];
  private float[] acc = new float[0];
  private int[] runEnd = new int[0];

  Scaler(Filter filter) { this.filter = filter; }

  /** The first scaled pixel covered by a span starting at `position` (floor(position * s)). */
  static int scaledStart(int position, double s) { return (int) Math.floor(position * s + 1e-9); }

  /** One past the last scaled pixel covered by a span ending at `end`. */
  static int scaledEnd(int end, double s) { return (int) Math.ceil(end * s - 1e-9); }

  /** The scaled size of a span: what `scale` makes of a bitmap placed at `position`. */
  static int scaledLength(int position, int length, double s) {
    return Math.max(1, scaledEnd(position + length, s) - scaledStart(position, s));
  }

  Placed scale(Bitmap src, int x, int y, Palette palette, double s) {
    Taps h = taps(x, src.width, s);
    Taps v = taps(y, src.height, s);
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

    final boolean[] used = new boolean[256];
    for (byte index : src.indices) used[index & 0xFF] = true;
    final Quantiser quantiser = new Quantiser(used, colour, palette, cache);

    // The horizontal pass fills a ring of as many rows as one output row needs, just ahead of
    // the vertical pass: the rows in use stay in the processor's cache.
    final int rowFloats = dw * 4;
    final int ringRows = v.maxTaps;
    final float[] ring = buffer(ringRows * rowFloats);
    // Per ring slot, the span [lo, hi) of output columns its row touches; empty when lo >= hi.
    final int[] lo = new int[ringRows];
    final int[] hi = new int[ringRows];
    int filled = 0;
    Bitmap result = new Bitmap(dw, dh);
    if (acc.length < rowFloats) acc = new float[rowFloats];
    final byte clear = (byte) quantiser.nearest(0f, 0f, 0f, 0f);
    for (int i = 0; i < dh; ++i) {
      final int first = v.first[i];
      for (; filled < first + v.count[i]; ++filled) {
        horizontal(src, filled, h, colour, ring, filled % ringRows, lo, hi);
      }
      java.util.Arrays.fill(acc, 0, rowFloats, 0f);
      final int wbase = i * v.maxTaps;
      int spanLo = dw;
      int spanHi = 0;
      for (int t = 0; t < v.count[i]; ++t) {
        final int slot = (first + t) % ringRows;
        if (lo[slot] >= hi[slot]) continue;
        spanLo = Math.min(spanLo, lo[slot]);
        spanHi = Math.max(spanHi, hi[slot]);
        final float w = v.weights[wbase + t];
        final int row = slot * rowFloats;
        for (int k = lo[slot] * 4; k < hi[slot] * 4; ++k) acc[k] += w * ring[row + k];
      }
      final int out = i * dw;
      java.util.Arrays.fill(result.indices, out, out + dw, clear);
      for (int j = spanLo; j < spanHi; ++j) {
        result.indices[out + j] =
            (byte) quantiser.nearest(acc[j * 4], acc[j * 4 + 1], acc[j * 4 + 2], acc[j * 4 + 3]);
      }
    }
    return new Placed(result, h.start, v.start);
  }

  /**
   * Filters source row `r` across into ring slot `slot`. Captions are runs of one index (clear
   * gaps, solid strokes), so each window adds up runs, not single taps.
   */
  private void horizontal(
      Bitmap src, int r, Taps h, float[] colour, float[] ring, int slot, int[] lo, int[] hi) {
    final int sw = src.width;
    final int dw = h.length;
    final int base = r * sw;
    final int[] runEnd = runEnds(sw);
    boolean visible = false;
    for (int k = sw - 1; k >= 0; --k) {
      if (colour[(src.indices[base + k] & 0xFF) * 4 + 3] != 0f) visible = true;
      runEnd[k] =
          k + 1 < sw && src.indices[base + k + 1] == src.indices[base + k] ? runEnd[k + 1] : k + 1;
    }
    lo[slot] = dw;
    hi[slot] = 0;
    if (!visible) return;
    final int out = slot * dw * 4;
    for (int j = 0; j < dw; ++j) {
      final int first = h.first[j];
      final int end = first + h.count[j];
      final int wbase = j * (h.maxTaps + 1) - first;
      float cy = 0, cb = 0, cr = 0, ca = 0;
      for (int k = first; k < end;) {
        final int next = Math.min(runEnd[k], end);
        final int ci = (src.indices[base + k] & 0xFF) * 4;
        if (colour[ci + 3] != 0f) {
          final float w = h.cumulative[wbase + next] - h.cumulative[wbase + k];
          cy += w * colour[ci];
          cb += w * colour[ci + 1];
          cr += w * colour[ci + 2];
          ca += w * colour[ci + 3];
        }
        k = next;
      }
      final int o = out + j * 4;
      ring[o] = cy;
      ring[o + 1] = cb;
      ring[o + 2] = cr;
      ring[o + 3] = ca;
      if (ca != 0f) {
        lo[slot] = Math.min(lo[slot], j);
        hi[slot] = j + 1;
      }
    }
  }

  private float[] buffer(int floats) {
    if (rows.length < floats) rows = new float[floats];
    return rows;
  }

  private int[] runEnds(int length) {
    if (runEnd.length < length) runEnd = new int[length];
    return runEnd;
  }

  private Taps taps(int position, int length, double s) {
    final double shrink = Math.min(s, 1.0);
    final double radius = filter.radius / shrink;
    Taps taps = new Taps();
    taps.start = scaledStart(position, s);
    taps.length = scaledLength(position, length, s);
    taps.maxTaps = (int) Math.ceil(2 * radius) + 2;
    taps.first = new int[taps.length];
    taps.count = new int[taps.length];
    taps.weights = new float[taps.length * taps.maxTaps];
    taps.cumulative = new float[taps.length * (taps.maxTaps + 1)];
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
        taps.cumulative[j * (taps.maxTaps + 1) + k - from + 1] =
            taps.cumulative[j * (taps.maxTaps + 1) + k - from]
            + taps.weights[j * taps.maxTaps + k - from];
      }
    }
    return taps;
  }
}
