package korvindel.bdsup2sub;

import java.util.HashMap;
import java.util.Map;

/**
 * Joins the fragments of object definition segments: the first fragment carries the data
 * length and the bitmap size, the last is flagged; objects longer than one segment span several.
 */
final class ObjectAssembler {
  /** A whole object as read: its id, version and the bitmap size beside the coded data. */
  static final class Whole {
    int id;
    int version;
    int width;
    int height;
    byte[] rle;
    Segment first;
  }

  private static final class Pending {
    Whole object = new Whole();
    int declared;
    ByteSink data;
  }

  private final Map<Integer, Pending> pending = new HashMap<>();

  /** Adds one fragment; returns the object when this fragment completes it, else null. */
  Whole add(Segment s) throws PgsFormatException {
    ByteCursor c = new ByteCursor(s, "object segment");
    final int id = c.u16();
    final int version = c.u8();
    final int sequence = c.u8();
    final boolean first = (sequence & 0x80) != 0;
    final boolean last = (sequence & 0x40) != 0;
    Pending p = pending.get(id);
    if (first) {
      if (p != null) {
        throw new PgsFormatException(
            s.offset, "object " + id + " starts again before its last fragment");
      }
      p = new Pending();
      p.declared = c.u24() - 4;
      p.object.id = id;
      p.object.version = version;
      p.object.width = c.u16();
      p.object.height = c.u16();
      p.object.first = s;
      if (p.object.width < 1 || p.object.height < 1 || p.object.width > Limits.MAX_FRAME
          || p.object.height > Limits.MAX_FRAME || p.declared < 0) {
        throw new PgsFormatException(s.offset,
            "object " + id + " has an absurd size " + p.object.width + "x" + p.object.height + " ("
                + (p.declared + 4) + " bytes)");
      }
      p.data = new ByteSink(p.declared);
      pending.put(id, p);
    } else if (p == null) {
      throw new PgsFormatException(
          s.offset, "object " + id + " continues without a first fragment");
    }
    p.data.write(s.payload, c.position(), c.remaining());
    if (p.data.size() > p.declared) {
      throw new PgsFormatException(s.offset,
          "object " + id + " holds more than its declared " + p.declared + " bytes of data");
    }
    if (!last) return null;
    pending.remove(id);
    if (p.data.size() != p.declared) {
      throw new PgsFormatException(s.offset,
          "object " + id + " ends after " + p.data.size() + " of its declared " + p.declared
              + " bytes of data");
    }
    p.object.rle = p.data.toArray();
    return p.object;
  }

  /** Objects begun in a display set must end in it. */
  void expectNothingPending(long offset) throws PgsFormatException {
    if (!pending.isEmpty()) {
      throw new PgsFormatException(offset,
          "object " + pending.keySet().iterator().next()
              + " has no last fragment in its display set");
    }
  }
}
