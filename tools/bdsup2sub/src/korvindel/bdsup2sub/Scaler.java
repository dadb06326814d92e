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

    // Horizontal pass; rows without a visible pixel stay zero. Captions are runs of one index
    // (clear gaps, solid strokes), so each window adds up runs, not single taps.
    final int rowFloats = dw * 4;
    final float[] rows = buffer(src.height * rowFloats);
    // Per source row, the span [lo, hi) of output columns the row touches; empty when lo >= hi.
    final int[] lo = new int[src.height];
    final int[] hi = new int[src.height];
    final int[] runEnd = runEnds(sw);
    final boolean[] used = new boolean[256];
    for (int r = 0; r < src.height; ++r) {
      final int base = r * sw;
      boolean visible = false;
      for (int k = sw - 1; k >= 0; --k) {
        final int index = src.indices[base + k] & 0xFF;
        used[index] = true;
        if (colour[index * 4 + 3] != 0f) visible = true;
        runEnd[k] = k + 1 < sw && src.indices[base + k + 1] == src.indices[base + k] ? runEnd[k + 1]
                                                                                     : k + 1;
      }
      final int out = r * rowFloats;
      java.util.Arrays.fill(rows, out, out + rowFloats, 0f);
      if (!visible) continue;
      int touchedLo = dw;
      int touchedHi = 0;
      for (int j = 0; j < dw; ++j) {
        final int first = h.first[j];
        final int end = first + h.count[j];
        final int wbase = j * (h.maxTaps + 1) - first;
        float cy = 0, cb = 0, cr = 0, ca = 0;
        // Run by run: a run of one index adds its colour times the run's share of the weights.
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
        if (ca == 0f) continue;
        final int o = out + j * 4;
        rows[o] = cy;
        rows[o + 1] = cb;
        rows[o + 2] = cr;
        rows[o + 3] = ca;
        touchedLo = Math.min(touchedLo, j);
        touchedHi = j + 1;
      }
      lo[r] = touchedLo;
      hi[r] = touchedHi;
    }

    Quantiser quantiser = new Quantiser(used, colour, palette, cache);
    Bitmap result = new Bitmap(dw, dh);
    if (acc.length < rowFloats) acc = new float[rowFloats];
    for (int i = 0; i < dh; ++i) {
      java.util.Arrays.fill(acc, 0, rowFloats, 0f);
      final int first = v.first[i];
      final int wbase = i * v.maxTaps;
      int spanLo = dw;
      int spanHi = 0;
      for (int t = 0; t < v.count[i]; ++t) {
        final int r = first + t;
        if (lo[r] >= hi[r]) continue;
        spanLo = Math.min(spanLo, lo[r]);
        spanHi = Math.max(spanHi, hi[r]);
        final float w = v.weights[wbase + t];
        final int row = r * rowFloats;
        for (int k = lo[r] * 4; k < hi[r] * 4; ++k) acc[k] += w * rows[row + k];
      }
      final int out = i * dw;
      final byte clear = (byte) quantiser.nearest(0f, 0f, 0f, 0f);
      java.util.Arrays.fill(result.indices, out, out + dw, clear);
      for (int j = spanLo; j < spanHi; ++j) {
        result.indices[out + j] =
            (byte) quantiser.nearest(acc[j * 4], acc[j * 4 + 1], acc[j * 4 + 2], acc[j * 4 + 3]);
      }
    }
    return new Placed(result, h.start, v.start);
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
