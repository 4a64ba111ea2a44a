import java.io.FileReader;
import java.util.ArrayList;
import java.util.List;
import org.apache.maven.model.Model;
import org.apache.maven.model.Scm;
import org.apache.maven.model.building.DefaultModelBuildingRequest;
import org.apache.maven.model.building.ModelBuildingRequest;
import org.apache.maven.model.interpolation.DefaultModelVersionProcessor;
import org.apache.maven.model.io.xpp3.MavenXpp3Reader;
import org.apache.maven.model.validation.DefaultModelValidator;

/**
 * Reads each POM named as Maven itself reads one: strictly, so that any XML fault, and any
 * element or attribute the POM 4.0.0 model does not have, is an error; then through
 * Maven's model validator at its strictest. Prints, for each, a line "<file> url=<url>
 * connection=<connection> developerConnection=<...> scmUrl=<...>" as Maven sees them
 * ("-" for none), or "<file> REFUSED: <why>" and the exit status 1.
 *
 * Usage: java -cp <Maven's lib/*> ReadPoms.java <pom>...
 */
public class ReadPoms {
    public static void main(String[] poms) throws Exception {
        boolean allRead = true;
        for (String pom : poms) {
            List<String> problems = new ArrayList<>();
            Model model = null;
            try (FileReader reader = new FileReader(pom)) {
                model = new MavenXpp3Reader().read(reader, true);
            } catch (Exception e) {
                problems.add(e.getMessage());
            }
            if (model != null) {
                DefaultModelValidator validator = new DefaultModelValidator(new DefaultModelVersionProcessor());
                DefaultModelBuildingRequest request = new DefaultModelBuildingRequest();
                request.setValidationLevel(ModelBuildingRequest.VALIDATION_LEVEL_STRICT);
                validator.validateRawModel(model, request, problem -> problems.add(problem.getMessage()));
                validator.validateEffectiveModel(model, request, problem -> problems.add(problem.getMessage()));
            }
            if (!problems.isEmpty()) {
                System.out.println(pom + " REFUSED: " + String.join("; ", problems));
                allRead = false;
                continue;
            }
            Scm scm = model.getScm() != null ? model.getScm() : new Scm();
            System.out.println(pom + " url=" + shown(model.getUrl()) + " connection=" + shown(scm.getConnection())
                    + " developerConnection=" + shown(scm.getDeveloperConnection()) + " scmUrl=" + shown(scm.getUrl()));
        }
        System.exit(allRead ? 0 : 1);
    }

    private static String shown(String value) {
        return value == null ? "-" : value;
    }
}
