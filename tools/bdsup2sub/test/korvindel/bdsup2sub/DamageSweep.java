package korvindel.bdsup2sub;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.util.Arrays;

/**
 * Damaged streams must end in a PGS format error (or convert), never in another exception, a
 * hang or a huge allocation: every byte of a small valid stream is cut off after, zeroed, set
 * to 0xFF and incremented, and each result converted with a resize and with a crop.
 */
public final class DamageSweep {
  private DamageSweep() {}

  public static void main(String[] args) throws Exception {
    final byte[] good = sample();
    convert(good, new Geometry(0, 720), "the valid stream");
    int cases = 0;
    int rejected = 0;
    for (int at = 0; at < good.length; ++at) {
      final byte[][] damaged = {
          Arrays.copyOf(good, at),
          with(good, at, 0x00),
          with(good, at, 0xFF),
          with(good, at, (good[at] + 1) & 0xFF),
      };
      for (int k = 0; k < damaged.length; ++k) {
        for (Geometry g : new Geometry[] {new Geometry(0, 720), new Geometry(140, 0)}) {
          ++cases;
          if (!convert(damaged[k], g, "mutation " + k + " at byte " + at)) ++rejected;
        }
      }
    }
    System.out.println(
        cases + " damaged streams, " + rejected + " rejected as damaged, none crashed");
  }

  /** True when converted, false when rejected with a format error; anything else fails. */
  private static boolean convert(byte[] input, Geometry geometry, String what) {
    try {
      Main.convert(
          new ByteArrayInputStream(input), new ByteArrayOutputStream(), geometry, Filter.LANCZOS3);
      return true;
    } catch (PgsFormatException e) {
      return false;
    } catch (IOException | RuntimeException | Error e) {
      System.err.println(what + ": " + e);
      e.printStackTrace();
      System.exit(1);
      return false;
    }
  }

  private static byte[] with(byte[] good, int at, int value) {
    byte[] b = good.clone();
    b[at] = (byte) value;
    return b;
  }

  /** Two display sets: a two-object caption (one forced) in two windows, then a clear. */
  private static byte[] sample() throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    SegmentWriter w = new SegmentWriter(out);
    Composition pcs = new Composition();
    pcs.width = 1920;
    pcs.height = 1080;
    pcs.frameRate = 0x10;
    pcs.state = Composition.EPOCH_START;
    for (int id = 0; id < 2; ++id) {
      Composition.Placement p = new Composition.Placement();
      p.objectId = id;
      p.windowId = id;
      p.forced = id == 0;
      p.x = 300 + 7 * id;
      p.y = 800 + 120 * id;
      pcs.placements.add(p);
    }
    w.write(Segment.COMPOSITION, 90000, 89100, pcs.toPayload());
    java.util.List<Window> windows = new java.util.ArrayList<>();
    for (int id = 0; id < 2; ++id) {
      Window win = new Window();
      win.id = id;
      win.x = 300 + 7 * id;
      win.y = 800 + 120 * id;
      win.width = 40;
      win.height = 12;
      windows.add(win);
    }
    w.write(Segment.WINDOW, 90000, 89100, Window.toPayload(windows));
    w.write(Segment.PALETTE, 90000, 89100,
        new byte[] {
            0, 0, 1, (byte) 235, (byte) 128, (byte) 128, (byte) 255, 2, 60, 100, (byte) 200, 90});
    for (int id = 0; id < 2; ++id) {
      Bitmap b = new Bitmap(40, 12);
      for (int i = 0; i < b.indices.length; ++i) b.indices[i] = (byte) ((i / 5 + i / 40) % 3);
      w.writeObject(id, 0, b.width, b.height, Rle.encode(b), 90000, 89100);
    }
    w.write(Segment.END, 90000, 89100, new byte[0]);
    Composition clear = new Composition();
    clear.width = 1920;
    clear.height = 1080;
    clear.frameRate = 0x10;
    clear.number = 1;
    w.write(Segment.COMPOSITION, 180000, 179910, clear.toPayload());
    w.write(Segment.WINDOW, 180000, 179910, Window.toPayload(windows));
    w.write(Segment.END, 180000, 179910, new byte[0]);
    return out.toByteArray();
  }
}
