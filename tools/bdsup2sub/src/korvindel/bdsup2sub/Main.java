package korvindel.bdsup2sub;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

/** The command line tool: one input .sup to one output .sup, all or nothing. */
public final class Main {
  static final int EXIT_USAGE = 1;
  static final int EXIT_INPUT = 2;
  static final int EXIT_OUTPUT = 3;

  /** A failure that ends the run with an exit code and one line on standard error. */
  private static final class Failure extends Exception {
    private static final long serialVersionUID = 1L;
    final int exitCode;

    Failure(int exitCode, String message) {
      super(message);
      this.exitCode = exitCode;
    }
  }

  /** The temporary output while it is written; a stop (SIGTERM, Ctrl-C) removes it. */
  private static volatile Path partial;

  private Main() {}

  public static void main(String[] args) {
    Runtime.getRuntime().addShutdownHook(new Thread(Main::removePartial));
    Options options;
    try {
      options = Options.parse(args);
    } catch (Options.UsageException e) {
      System.err.println("BDSup2Sub: " + e.getMessage() + " (-h shows the usage)");
      System.exit(EXIT_USAGE);
      return;
    }
    if (options.help) {
      System.out.print(Options.USAGE);
      return;
    }
    final Integer workerExit = runInSmallHeap(args);
    if (workerExit != null) {
      System.exit(workerExit);
      return;
    }
    try {
      Converter done = run(options);
      System.out.println("BDSup2Sub: " + done.displaySets + " display sets, " + done.captions
          + " captions (" + done.forcedCaptions + " forced) written to " + options.output);
    } catch (Failure e) {
      removePartial();
      System.err.println("BDSup2Sub: " + e.getMessage());
      System.exit(e.exitCode);
    } catch (OutOfMemoryError e) {
      removePartial();
      System.err.println("BDSup2Sub: out of memory decoding " + options.input);
      System.exit(EXIT_INPUT);
    }
  }

  private static final String WORKER_PROPERTY = "korvindel.bdsup2sub.worker";

  /**
   * `java -jar` gives the JVM its default heap sizing, under which the collector lets the
   * short-lived buffers of a film's captions grow the heap to hundreds of MB. The work runs in
   * a second JVM with a small serial-collected heap instead; its exit code is ours. Null when
   * this already is that JVM or it cannot be started (the work then runs here).
   */
  private static Integer runInSmallHeap(String[] args) {
    if (System.getProperty(WORKER_PROPERTY) != null) return null;
    try {
      final java.util.Optional<String> java = ProcessHandle.current().info().command();
      final Path jar =
          Paths.get(Main.class.getProtectionDomain().getCodeSource().getLocation().toURI());
      if (java.isEmpty() || !Files.isRegularFile(jar)) return null;
      final List<String> command = new java.util.ArrayList<>(
          List.of(java.get(), "-XX:+UseSerialGC", "-Xms16m", "-Xmx512m", "-Xss1m",
              "-D" + WORKER_PROPERTY + "=1", "-cp", jar.toString(), Main.class.getName()));
      command.addAll(List.of(args));
      final Process worker = new ProcessBuilder(command).inheritIO().start();
      // A stop of this JVM stops the worker, which then removes its partial output.
      Runtime.getRuntime().addShutdownHook(new Thread(worker::destroy));
      return worker.waitFor();
    } catch (IOException | java.net.URISyntaxException | SecurityException e) {
      return null;
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      return EXIT_OUTPUT;
    }
  }

  private static Converter run(Options options) throws Failure {
    final Path out = Paths.get(options.output).toAbsolutePath();
    final InputStream input = openInput(Paths.get(options.input));
    try {
      final Path temp = createTemporary(out);
      partial = temp;
      final Converter converter;
      try (OutputStream output = new BufferedOutputStream(Files.newOutputStream(temp), 1 << 16)) {
        try {
          converter = convert(
              input, output, new Geometry(options.cropLines, options.targetHeight), options.filter);
        } catch (PgsFormatException e) {
          throw new Failure(EXIT_INPUT, options.input + ": " + e.getMessage());
        } catch (ReadFailure e) {
          throw new Failure(EXIT_INPUT, "cannot read " + options.input + ": " + reason(e.cause));
        }
        if (converter.displaySets == 0) {
          throw new Failure(EXIT_INPUT, options.input + ": empty, no PGS segments");
        }
      } catch (IOException e) {
        throw new Failure(EXIT_OUTPUT, "cannot write " + options.output + ": " + reason(e));
      }
      try {
        Files.move(temp, out, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
      } catch (IOException e) {
        throw new Failure(EXIT_OUTPUT, "cannot write " + options.output + ": " + reason(e));
      }
      partial = null;
      return converter;
    } finally {
      try {
        input.close();
      } catch (IOException ignored) {
        // Everything needed was read.
      }
    }
  }

  /** Read errors of the input, told apart from write errors of the output. */
  private static final class ReadFailure extends IOException {
    private static final long serialVersionUID = 1L;

    final IOException cause;

    ReadFailure(IOException cause) {
      super(cause);
      this.cause = cause;
    }
  }

  /** Converts a whole stream; the counts of what was converted are in the result. */
  static Converter convert(InputStream input, OutputStream output, Geometry geometry, Filter filter)
      throws IOException, PgsFormatException {
    final ExecutorService pool = Executors.newFixedThreadPool(workerThreads(), runnable -> {
      Thread t = new Thread(runnable, "scaler");
      t.setDaemon(true);
      return t;
    });
    try {
      SegmentReader reader = new SegmentReader(new BufferedInputStream(input, 1 << 16));
      Converter converter = new Converter(geometry, filter, pool);
      OrderedWriter writer = new OrderedWriter(new SegmentWriter(output));
      List<Segment> set;
      while ((set = reader.nextDisplaySet()) != null) writer.add(converter.convert(set));
      writer.finish();
      return converter;
    } finally {
      pool.shutdownNow();
    }
  }

  /** Scaling runs on up to four threads beside the reader, as many as there are processors. */
  private static int workerThreads() {
    return Math.max(1, Math.min(4, Runtime.getRuntime().availableProcessors()));
  }

  private static InputStream openInput(Path in) throws Failure {
    try {
      if (Files.isDirectory(in)) throw new Failure(EXIT_INPUT, "cannot read " + in + ": a folder");
      final InputStream raw = Files.newInputStream(in);
      return new InputStream() {
        @Override
        public int read() throws IOException {
          try {
            return raw.read();
          } catch (IOException e) {
            throw new ReadFailure(e);
          }
        }

        @Override
        public int read(byte[] b, int off, int len) throws IOException {
          try {
            return raw.read(b, off, len);
          } catch (IOException e) {
            throw new ReadFailure(e);
          }
        }

        @Override
        public void close() throws IOException {
          raw.close();
        }
      };
    } catch (IOException e) {
      throw new Failure(EXIT_INPUT, "cannot read " + in + ": " + reason(e));
    }
  }

  /**
   * The output is written as OUT.part beside OUT, so the rename is atomic and a run killed
   * outright (SIGKILL leaves no time to clean up) leaves a name its caller knows and removes.
   */
  private static Path createTemporary(Path out) throws Failure {
    final Path temp = out.resolveSibling(out.getFileName() + ".part");
    try {
      Files.newOutputStream(temp).close();
      return temp;
    } catch (IOException e) {
      throw new Failure(EXIT_OUTPUT, "cannot write " + out + ": " + reason(e));
    }
  }

  private static String reason(IOException e) {
    if (e instanceof NoSuchFileException) return "no such file or folder";
    if (e instanceof AccessDeniedException) return "permission denied";
    final String m = e.getMessage();
    return m == null ? e.getClass().getSimpleName() : m;
  }

  private static void removePartial() {
    final Path p = partial;
    partial = null;
    if (p == null) return;
    try {
      Files.deleteIfExists(p);
    } catch (IOException ignored) {
      // Nothing more can be done on the way out.
    }
  }
}
