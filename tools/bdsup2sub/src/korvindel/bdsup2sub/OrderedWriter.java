package korvindel.bdsup2sub;

import java.io.IOException;
import java.util.ArrayDeque;
import java.util.List;
import java.util.concurrent.ExecutionException;

/**
 * Writes converted display sets in their order while the objects of later sets are still being
 * scaled on other threads; at most a fixed number of sets wait, which bounds the memory.
 */
final class OrderedWriter {
  private static final int MAX_WAITING_SETS = 32;

  private final SegmentWriter writer;
  private final ArrayDeque<List<Output>> waiting = new ArrayDeque<>();

  OrderedWriter(SegmentWriter writer) { this.writer = writer; }

  void add(List<Output> set) throws IOException, PgsFormatException {
    waiting.add(set);
    while (waiting.size() > MAX_WAITING_SETS) writeOne();
  }

  void finish() throws IOException, PgsFormatException {
    while (!waiting.isEmpty()) writeOne();
  }

  private void writeOne() throws IOException, PgsFormatException {
    for (Output o : waiting.poll()) {
      if (o.objectRle == null) {
        writer.write(o.type, o.pts90k, o.dts90k, o.payload);
        continue;
      }
      final byte[] rle;
      try {
        rle = o.objectRle.get();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        throw new IOException("interrupted");
      } catch (ExecutionException e) {
        final Throwable cause = e.getCause();
        if (cause instanceof PgsFormatException) throw(PgsFormatException) cause;
        if (cause instanceof Error) throw(Error) cause;
        throw new IllegalStateException(cause);
      }
      writer.writeObject(o.objectId, o.objectVersion, o.width, o.height, rle, o.pts90k, o.dts90k);
    }
  }
}
