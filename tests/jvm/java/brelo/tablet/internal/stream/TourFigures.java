package brelo.tablet.internal.stream;

import brelo.tablet.PenSample;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * What a run of the stream over a desktop tour came to: how many reports were placed, how
 * many wrongly (further than {@link AffineFit#MAX_ERROR_PIXELS} from where the pen was, on a
 * screen or over none), how far the right ones lay, and how long the stream took to place
 * the pen on each screen: the time the pen spent over it before its first place (over each
 * desktop, when the screens change), and the wait of every later visit.
 *
 * @param reports every report delivered
 * @param onScreens those read while the pen was over a screen
 * @param placed those with a position
 * @param wrong placed ones further than {@link AffineFit#MAX_ERROR_PIXELS} from where the pen was
 * @param wrongOverNoScreen those of them read while the pen was over no screen
 * @param worstWrong how far the worst wrong one lay, in pixels
 * @param meanError how far the right ones lay on average, in pixels
 * @param maxError and at most
 * @param firstPlaced for each screen, the nanoseconds the pen spent over it before its first
 *     place; one never placed counts {@link #NEVER}
 * @param laterVisits the wait of each visit of a screen after its first place, in nanoseconds;
 *     a visit never placed counts {@link #NEVER}
 */
public record TourFigures(int reports, int onScreens, int placed, int wrong, int wrongOverNoScreen, double worstWrong,
        double meanError, double maxError, List<Long> firstPlaced, List<Long> laterVisits) {
    static final long NEVER = Long.MAX_VALUE;

    public static TourFigures of(WorldRun run) {
        List<PenSample> samples = run.samples();
        int onScreens = 0;
        int placed = 0;
        int wrong = 0;
        int wrongOverNoScreen = 0;
        double worstWrong = 0;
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
            if (error > AffineFit.MAX_ERROR_PIXELS) {
                wrong++;
                wrongOverNoScreen += onAScreen ? 0 : 1;
                worstWrong = Math.max(worstWrong, error);
            } else {
                sum += error;
                max = Math.max(max, error);
            }
        }
        // Over each screen until its first place; then each visit's wait.
        Map<List<Integer>, Long> overBeforePlaced = new HashMap<>();
        Map<List<Integer>, Boolean> placedYet = new HashMap<>();
        List<Long> later = new ArrayList<>();
        int i = 0;
        while (i < samples.size()) {
            List<Integer> screen = screenOf(run, samples.get(i));
            int end = i;
            while (end < samples.size() && screenOf(run, samples.get(end)).equals(screen)) {
                end++;
            }
            if (screen.get(1) >= 0) {
                long wait = NEVER;
                for (int j = i; j < end && wait == NEVER; j++) {
                    if (samples.get(j).hasScreenPosition()) {
                        wait = samples.get(j).nanoTime() - samples.get(i).nanoTime();
                    }
                }
                long over = (end < samples.size() ? samples.get(end) : samples.get(end - 1)).nanoTime()
                        - samples.get(i).nanoTime();
                if (placedYet.getOrDefault(screen, false)) {
                    later.add(wait);
                } else {
                    overBeforePlaced.merge(screen, wait == NEVER ? over : wait, Long::sum);
                    placedYet.put(screen, wait != NEVER);
                }
            }
            i = end;
        }
        List<Long> first = new ArrayList<>();
        overBeforePlaced.forEach((screen, over) -> first.add(placedYet.get(screen) ? over : NEVER));
        int right = placed - wrong;
        return new TourFigures(samples.size(), onScreens, placed, wrong, wrongOverNoScreen, worstWrong,
                right == 0 ? 0 : sum / right, max, first, later);
    }

    /** Which desktop (as it changes) and which of its screens the pen was over; -1 none. */
    private static List<Integer> screenOf(WorldRun run, PenSample sample) {
        return List.of(run.world().epochOf(sample.nanoTime()), run.world().monitorOf(sample));
    }

    /** The longest of a set of times, and how many never came. */
    static String millis(List<Long> times) {
        if (times.isEmpty()) {
            return "-";
        }
        long never = times.stream().filter(time -> time == NEVER).count();
        long longest = times.stream().filter(time -> time != NEVER).mapToLong(Long::longValue).max().orElse(0);
        String most = String.format(Locale.ROOT, "%.0f ms", longest / 1e6);
        return never == 0 ? most : never == times.size() ? "never" : most + ", " + never + " never";
    }

    /** One line of figures. */
    public String line() {
        return String.format(Locale.ROOT, "%4d of %4d placed (%5.1f %%); wrong: %d%s; error %.2f mean, %.2f most;"
                + " to hold: a screen %s, a later visit %s (of %d)", placed, onScreens,
                100.0 * placed / Math.max(1, onScreens), wrong,
                wrong == 0 ? "" : String.format(Locale.ROOT, " (by up to %.0f px, %d over no screen)", worstWrong,
                        wrongOverNoScreen),
                meanError, maxError, millis(firstPlaced), millis(laterVisits), laterVisits.size());
    }
}
