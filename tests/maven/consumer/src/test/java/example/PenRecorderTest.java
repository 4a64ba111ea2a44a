package example;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.PenSample;
import brelo.tablet.Scribix;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/** The session in src/test/resources, played by the simulated driver that the test-scope classifier brings. */
@Timeout(60)
class PenRecorderTest {
    @Test
    void theSimulatedDriverAnswers() {
        assertTrue(Scribix.tabletAvailable(), "-Dscribix.driver=simulated loads the simulated driver");
    }

    @Test
    void everyReportOfTheStrokeIsRecordedWhereThePenWas() throws InterruptedException {
        List<PenSample> samples = PenRecorder.record(1500);
        assertEquals(21, samples.size(), "one sample a report");
        for (int i = 0; i < samples.size(); i++) {
            assertEquals(100 + 10 * i, samples.get(i).screenX(), "in order, in desktop pixels");
            assertEquals(200, samples.get(i).screenY());
        }
        assertTrue(samples.get(10).packet().pressureFraction() > 0, "the tip pressed mid-stroke");
    }
}
