package korvindel.bdsup2sub;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;

/**
 * Decodes each display set and moves and scales its windows, placements and objects to the new
 * picture. Timing, forced flags, palettes and segment order are kept; what a display set refers
 * to from earlier ones (windows, palettes, object sizes) is kept per epoch. The objects, the
 * costly part, are decoded, scaled and coded again on the worker threads of `pool`.
 */
final class Converter {
  private final Geometry geometry;
  private final ExecutorService pool;
  private final ThreadLocal<Scaler> scalers;

  // State of the current epoch.
  private final Map<Integer, Palette> palettes = new HashMap<>();
  private final Map<Integer, Window> windows = new HashMap<>(); // as read
  private final Map<Integer, int[]> sourceSizes = new HashMap<>(); // object id -> width, height
  private final Map<Integer, int[]> outputSizes = new HashMap<>();
  private final ObjectAssembler assembler = new ObjectAssembler();

  int displaySets;
  int captions;
  int forcedCaptions;

  Converter(Geometry geometry, Filter filter, ExecutorService pool) {
    this.geometry = geometry;
    this.pool = pool;
    this.scalers = ThreadLocal.withInitial(() -> new Scaler(filter));
  }

  /** The display set as it is to be written. */
  List<Output> convert(List<Segment> set) throws PgsFormatException {
    final Segment head = set.get(0);
    if (head.type != Segment.COMPOSITION) {
      throw new PgsFormatException(head.offset,
          String.format(
              "display set starts with segment type 0x%02X, not a composition segment", head.type));
    }
    final Composition pcs = Composition.parse(head);
    if ((pcs.state & Composition.EPOCH_START) != 0) {
      palettes.clear();
      windows.clear();
      sourceSizes.clear();
      outputSizes.clear();
    }
    final int frameHeight = pcs.height;
    if (2 * geometry.cropLines >= pcs.height) {
      throw new PgsFormatException(head.offset,
          "cannot crop " + geometry.cropLines
              + " lines from the top and the bottom of a picture of " + pcs.height + " lines");
    }
    final double s = geometry.scaleFor(pcs.height);
    final int outWidth = (int) Math.round(pcs.width * s);
    final int outHeight = (int) Math.round(geometry.croppedHeight(frameHeight) * s);

    // Windows and palettes first: placements and objects depend on them.
    final Object[] parsed = new Object[set.size()];
    for (int i = 1; i < set.size(); ++i) {
      final Segment seg = set.get(i);
      if (seg.type == Segment.COMPOSITION) {
        throw new PgsFormatException(seg.offset, "second composition segment in one display set");
      } else if (seg.type == Segment.WINDOW) {
        List<Window> list = Window.parse(seg);
        for (Window w : list) windows.put(w.id, w);
        parsed[i] = list;
      } else if (seg.type == Segment.PALETTE) {
        palettes.computeIfAbsent(Palette.idOf(seg), id -> new Palette()).apply(seg);
      }
    }
    for (int i = 1; i < set.size(); ++i) {
      final Segment seg = set.get(i);
      if (seg.type != Segment.OBJECT) continue;
      final ObjectAssembler.Whole whole = assembler.add(seg);
      if (whole == null) continue;
      if (whole.width > pcs.width || whole.height > pcs.height) {
        throw new PgsFormatException(whole.first.offset,
            "object " + whole.id + " of " + whole.width + "x" + whole.height
                + " is larger than the " + pcs.width + "x" + pcs.height + " picture");
      }
      sourceSizes.put(whole.id, new int[] {whole.width, whole.height});
      Composition.Placement p = placementOf(pcs, whole.id);
      final int x = p == null ? 0 : p.x;
      final int y = p == null ? 0 : croppedY(p, frameHeight);
      final int width = s == 1.0 ? whole.width : Scaler.scaledLength(x, whole.width, s);
      final int height = s == 1.0 ? whole.height : Scaler.scaledLength(y, whole.height, s);
      outputSizes.put(whole.id, new int[] {width, height});
      final Palette palette = palettes.getOrDefault(pcs.paletteId, new Palette()).copy();
      parsed[i] =
          new Output(whole.first, whole.id, whole.version, width, height, pool.submit(() -> {
            Bitmap bitmap =
                Rle.decode(whole.rle, whole.width, whole.height, whole.first.offset, whole.id);
            if (s != 1.0) bitmap = scalers.get().scale(bitmap, x, y, palette, s).bitmap;
            return Rle.encode(bitmap);
          }));
    }
    assembler.expectNothingPending(set.get(set.size() - 1).offset);

    ++displaySets;
    if (!pcs.placements.isEmpty()) ++captions;
    if (pcs.placements.stream().anyMatch(p -> p.forced)) ++forcedCaptions;

    final List<Output> out = new ArrayList<>(set.size());
    for (int i = 0; i < set.size(); ++i) {
      final Segment seg = set.get(i);
      switch (seg.type) {
        case Segment.COMPOSITION:
          out.add(new Output(seg, movedComposition(pcs, s, outWidth, outHeight).toPayload()));
          break;
        case Segment.WINDOW: {
          @SuppressWarnings("unchecked") List<Window> list = (List<Window>) parsed[i];
          List<Window> moved = new ArrayList<>();
          for (Window w : list) moved.add(movedWindow(w, frameHeight, s, outWidth, outHeight));
          out.add(new Output(seg, Window.toPayload(moved)));
          break;
        }
        case Segment.OBJECT:
          // Written once, where the object's last fragment was.
          if (parsed[i] != null) out.add((Output) parsed[i]);
          break;
        default:
          out.add(new Output(seg, seg.payload));
      }
    }
    return out;
  }

  private static Composition.Placement placementOf(Composition pcs, int objectId) {
    for (Composition.Placement p : pcs.placements) {
      if (p.objectId == objectId) return p;
    }
    return null;
  }

  /**
   * A placement's top after the crop: it moves with its window, so an object stays inside the
   * window it was drawn in, and inside the frame.
   */
  private int croppedY(Composition.Placement p, int frameHeight) {
    final int[] size = sourceSizes.get(p.objectId);
    final int objectHeight = size == null ? 0 : size[1];
    final Window w = windows.get(p.windowId);
    if (w == null) return geometry.cropTop(p.y, objectHeight, frameHeight);
    final int delta = geometry.cropTop(w.y, w.height, frameHeight) - w.y;
    final int limit = geometry.croppedHeight(frameHeight) - objectHeight;
    return Math.max(0, Math.min(p.y + delta, limit));
  }

  private Window movedWindow(Window w, int frameHeight, double s, int outWidth, int outHeight) {
    final int top = geometry.cropTop(w.y, w.height, frameHeight);
    Window m = w.copy();
    m.x = Math.min(Scaler.scaledStart(w.x, s), outWidth - 1);
    m.y = Math.min(Scaler.scaledStart(top, s), outHeight - 1);
    m.width = Math.max(1, Math.min(Scaler.scaledEnd(w.x + w.width, s), outWidth) - m.x);
    m.height = Math.max(1, Math.min(Scaler.scaledEnd(top + w.height, s), outHeight) - m.y);
    return m;
  }

  private Composition movedComposition(Composition pcs, double s, int outWidth, int outHeight) {
    final int frameHeight = pcs.height;
    Composition out = new Composition();
    out.width = outWidth;
    out.height = outHeight;
    out.frameRate = pcs.frameRate;
    out.number = pcs.number;
    out.state = pcs.state;
    out.paletteUpdate = pcs.paletteUpdate;
    out.paletteId = pcs.paletteId;
    for (Composition.Placement p : pcs.placements) {
      Composition.Placement m = new Composition.Placement();
      m.objectId = p.objectId;
      m.windowId = p.windowId;
      m.forced = p.forced;
      m.cropped = p.cropped;
      int x = Scaler.scaledStart(p.x, s);
      int y = Scaler.scaledStart(croppedY(p, frameHeight), s);
      final int[] size = outputSizes.get(p.objectId);
      if (size != null) {
        // Rounding may put a scaled object a pixel past its window or the frame: pull it in.
        final Window w = windows.get(p.windowId);
        if (w != null) {
          final Window mw = movedWindow(w, frameHeight, s, outWidth, outHeight);
          x = Math.max(mw.x, Math.min(x, mw.x + mw.width - size[0]));
          y = Math.max(mw.y, Math.min(y, mw.y + mw.height - size[1]));
        }
        x = Math.max(0, Math.min(x, outWidth - size[0]));
        y = Math.max(0, Math.min(y, outHeight - size[1]));
      }
      m.x = x;
      m.y = y;
      if (p.cropped) {
        m.cropX = Scaler.scaledStart(p.cropX, s);
        m.cropY = Scaler.scaledStart(p.cropY, s);
        m.cropWidth = Math.max(1, Scaler.scaledEnd(p.cropX + p.cropWidth, s) - m.cropX);
        m.cropHeight = Math.max(1, Scaler.scaledEnd(p.cropY + p.cropHeight, s) - m.cropY);
      }
      out.placements.add(m);
    }
    return out;
  }
}
