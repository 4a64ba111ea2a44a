package brelo.tablet;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * What a run of the stream over a desktop tour came to: how many reports were placed, how
 * many wrongly (further than {@link AffineFit#MAX_ERROR_PIXELS} from where the pen was on
 * a screen, or anywhere while it was over none), how far the right ones lay, and how long each visit
 * of a screen waited for its first position: the first visit of each screen (of each
 * desktop, when the screens change) and every later one.
 *
 * @param reports every report delivered
 * @param onScreens those read while the pen was over a screen
 * @param placed those with a position
 * @param wrong placed ones further than {@link AffineFit#MAX_ERROR_PIXELS} from where the pen was on a screen
 * @param worstWrong how far the worst of those lay, in pixels
 * @param offScreens placed ones read while the pen was over no screen: wrong wherever they lie
 * @param meanError how far the right ones lay on average, in pixels
 * @param maxError and at most
 * @param firstVisits the wait of each first visit, in nanoseconds; a visit never placed waits
 *     its whole length, and {@link #NEVER} is added to it
 * @param laterVisits the same, of every later visit
 */
record TourFigures(int reports, int onScreens, int placed, int wrong, double worstWrong, int offScreens,
        double meanError,
        double maxError, List<Long> firstVisits, List<Long> laterVisits) {
    /** Added to a visit's wait when none of its reports was placed. */
    static final long NEVER = 1_000_000_000_000L;

    static TourFigures of(WorldRun run) {
        List<PenSample> samples = run.samples();
        int onScreens = 0;
        int placed = 0;
        int wrong = 0;
        double worstWrong = 0;
        int offScreens = 0;
        double sum = 0;
        double max = 0;
        for (PenSample sample : samples) {
            boolean onAScreen = run.world().monitorOf(sample) >= 0;
            onScreens += onAScreen ? 1 : 0;
            if (!sample.hasScreenPosition()) {
                continue;
            }
            placed++;
            double error = run.errorOf(sample);
            if (!onAScreen) {
                offScreens++;
            } else if (error > AffineFit.MAX_ERROR_PIXELS) {
                wrong++;
                worstWrong = Math.max(worstWrong, error);
            } else {
                sum += error;
                max = Math.max(max, error);
            }
        }
        List<Long> first = new ArrayList<>();
        List<Long> later = new ArrayList<>();
        Set<List<Integer>> visited = new HashSet<>();
        int i = 0;
        while (i < samples.size()) {
            List<Integer> screen = screenOf(run, samples.get(i));
            int end = i;
            while (end < samples.size() && screenOf(run, samples.get(end)).equals(screen)) {
                end++;
            }
            if (screen.get(1) >= 0) {
                long wait = NEVER + samples.get(end - 1).nanoTime() - samples.get(i).nanoTime();
                for (int j = i; j < end; j++) {
                    if (samples.get(j).hasScreenPosition()) {
                        wait = samples.get(j).nanoTime() - samples.get(i).nanoTime();
                        break;
                    }
                }
                (visited.add(screen) ? first : later).add(wait);
            }
            i = end;
        }
        int right = placed - wrong - offScreens;
        return new TourFigures(samples.size(), onScreens, placed, wrong, worstWrong, offScreens,
                right == 0 ? 0 : sum / right, max, first, later);
    }

    /** Which desktop (as it changes) and which of its screens the pen was over; -1 none. */
    private static List<Integer> screenOf(WorldRun run, PenSample sample) {
        return List.of(run.world().epochOf(sample.nanoTime()), run.world().monitorOf(sample));
    }

    static String millis(List<Long> waits) {
        if (waits.isEmpty()) {
            return "-";
        }
        long longest = waits.stream().mapToLong(Long::longValue).max().getAsLong();
        long never = waits.stream().filter(wait -> wait >= NEVER).count();
        if (never > 0) {
            return never + " of " + waits.size() + " never";
        }
        long shortest = waits.stream().mapToLong(Long::longValue).min().getAsLong();
        return shortest == longest ? String.format(Locale.ROOT, "%.0f ms", longest / 1e6)
                : String.format(Locale.ROOT, "%.0f–%.0f ms", shortest / 1e6, longest / 1e6);
    }

    /** One line of figures. */
    String line() {
        return String.format(Locale.ROOT, "%4d of %4d placed (%5.1f %%); wrong: %d%s, %d over no screen; error %.2f"
                + " mean, %.2f most; to hold: first visits %s, later %s", placed, onScreens,
                100.0 * placed / Math.max(1, onScreens), wrong,
                wrong == 0 ? "" : String.format(Locale.ROOT, " (by up to %.0f px)", worstWrong), offScreens,
                meanError, maxError, millis(firstVisits), millis(laterVisits));
    }
}
