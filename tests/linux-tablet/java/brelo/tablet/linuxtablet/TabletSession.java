package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.linuxtablet.PenFacts.PenAt;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.TimeUnit;

/**
 * A desktop with the pen on it and a program reading it: the X server with the virtual pen's
 * tablet (on either chain), what it reports for the pen, the pen, and a child JVM with the
 * tablet context open.
 * The pen plays one segment at a time; while it plays, the program reads every 2 ms, as a
 * program polls while its user draws, until the pen has played the segment, the newest
 * report shows the segment's end state and no report has come for 300 ms (the end state
 * decides; the quiet after it only lets a stray report after the end show), for at most a
 * minute, which only a hang takes.
 * Every report on the way is checked for what holds whatever the pen does; the test checks
 * what only it can see.
 */
final class TabletSession {
    /** Far beyond the slowest segment seen on a loaded machine: only a hang takes this long. */
    private static final long SETTLE_TIMEOUT_MILLIS = 60_000;
    /** No report for this long after the end state: the pen's packets have all been read. */
    private static final long QUIET_MILLIS = 300;
    private static final long POLL_MILLIS = 2;

    final Desktop desktop;
    final PenFacts facts;
    final VirtualPen pen;
    final TabletJvm tablet;

    private TabletSession(Desktop desktop, PenFacts facts, VirtualPen pen, TabletJvm tablet) {
        this.desktop = desktop;
        this.facts = facts;
        this.pen = pen;
        this.tablet = tablet;
    }

    /**
     * Starts all four on {@code chain} in {@code run}'s folder, stopped after the test; the
     * pen is out of proximity. The facts are read before the context opens, so whatever the
     * pen plays for them reaches no program.
     */
    static TabletSession start(TestRun run, Chain chain) throws IOException, InterruptedException {
        Desktop desktop = run.stopAfterwards(chain.start(run.folder()));
        VirtualPen pen = run.stopAfterwards(new VirtualPen(desktop.penDevice(), run.folder()));
        TabletJvm tablet = run.stopAfterwards(new TabletJvm(run.folder(), desktop.environment()));
        // tabletAvailable loads the library: the driver the JVM uses is in its cache from then on.
        assertTrue(tablet.available(), "tabletAvailable on the pen's X server");
        DefaultContext context = desktop.defaultContext(tablet.cache());
        PenFacts facts = PenFacts.measure(run, desktop, pen).with(context);
        assertEquals("initialized", tablet.initialize());
        return new TabletSession(desktop, facts, pen, tablet);
    }

    /**
     * Plays {@code penCommands} (none: reads what comes) and settles with the newest report
     * of the run showing {@code end}.
     *
     * @return the segment's reports
     */
    List<Report> segment(String label, PenAt end, String... penCommands) throws IOException, InterruptedException {
        assertTrue(facts.reaches(end), label + ": the end state " + end + " lies where the pen reaches " + desktop);
        return settle(label, end, penCommands);
    }

    /** Plays {@code penCommands} (none: reads what comes) and settles, whatever the end state. */
    List<Report> settle(String label, String... penCommands) throws IOException, InterruptedException {
        return settle(label, null, penCommands);
    }

    private List<Report> settle(String label, PenAt end, String... penCommands)
            throws IOException, InterruptedException {
        boolean played = penCommands.length == 0;
        if (!played) {
            pen.send(label, penCommands);
        }
        List<Report> got = new ArrayList<>();
        long lastReport = System.nanoTime();
        long deadline = lastReport + TimeUnit.MILLISECONDS.toNanos(SETTLE_TIMEOUT_MILLIS);
        boolean settled = false;
        while (!settled && System.nanoTime() < deadline) {
            Optional<Report> report = tablet.read();
            if (report.isPresent()) {
                got.add(report.get());
                lastReport = System.nanoTime();
            } else {
                played = played || pen.hasPlayed(label);
                // With no end state to show, a run with no report at all settles too.
                boolean ended = end == null || tablet.newest().filter(newest -> facts.shows(newest, end)).isPresent();
                settled = played && ended
                        && System.nanoTime() - lastReport >= TimeUnit.MILLISECONDS.toNanos(QUIET_MILLIS);
            }
            Thread.sleep(POLL_MILLIS);
        }
        if (!played) {
            pen.awaitPlayed(label);
        }
        for (Report report : got) {
            facts.assertPlausible(report, label);
        }
        if (!settled) {
            String recent = "; the last reports:" + tablet.recent() + "\n";
            if (end != null) {
                Report newest = tablet.newest().orElseThrow(() -> new AssertionError(label + ": no report at all"));
                facts.assertShows(newest, end, label + recent);
            }
            fail(label + ": reports still came, never " + QUIET_MILLIS + " ms apart, after " + SETTLE_TIMEOUT_MILLIS
                    + " ms" + recent);
        }
        return got;
    }
}
