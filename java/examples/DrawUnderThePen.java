// The README's Swing program: a window that draws under the pen. It compiles as it stands
// (docs.examples_compile), and the README shows its heart.
import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.ScribixException;
import java.awt.BasicStroke;
import java.awt.BorderLayout;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.awt.geom.Line2D;
import java.awt.geom.Point2D;
import java.awt.image.BufferedImage;
import java.util.List;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;

public final class DrawUnderThePen {
    public static void main(String[] args) {
        SwingUtilities.invokeLater(() -> {
            BufferedImage ink = new BufferedImage(800, 600, BufferedImage.TYPE_INT_ARGB);
            JComponent canvas = new JComponent() {
                @Override
                protected void paintComponent(Graphics g) {
                    g.setColor(Color.WHITE);
                    g.fillRect(0, 0, getWidth(), getHeight());
                    g.drawImage(ink, 0, 0, null);
                }
            };
            canvas.setPreferredSize(new Dimension(800, 600));
            JLabel status = new JLabel("Hover the pen over the screen for a moment, then draw.");
            JFrame frame = new JFrame("Draw under the pen");
            frame.add(canvas, BorderLayout.CENTER);
            frame.add(status, BorderLayout.SOUTH);
            frame.setDefaultCloseOperation(JFrame.DISPOSE_ON_CLOSE);
            frame.pack();
            frame.setVisible(true);

            PenStream stream = new PenStream(new PenListener() {
                private Point2D.Double last;   // where the stroke is, in the canvas

                @Override
                public void penSamples(List<PenSample> samples) {   // every report, in order
                    Graphics2D pen = ink.createGraphics();
                    pen.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
                    pen.setColor(Color.BLACK);
                    for (PenSample sample : samples) {
                        Point2D.Double at = sample.positionIn(canvas);   // null while not known
                        double pressure = sample.packet().pressureFraction();
                        if (at == null || pressure == 0) {
                            last = null;                                 // lifted: a new stroke next
                            continue;
                        }
                        if (last != null) {
                            pen.setStroke(new BasicStroke((float) (1 + 9 * pressure),
                                    BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
                            pen.draw(new Line2D.Double(last, at));
                        }
                        last = at;
                    }
                    pen.dispose();
                    canvas.repaint();
                    if (samples.get(samples.size() - 1).hasScreenPosition()) {
                        status.setText("Draw.");
                    }
                }

                @Override
                public void penStreamFailed(RuntimeException failure) {
                    status.setText(failure.getMessage());   // the stream has ended
                }
            });
            stream.setDeliveredOnEventThread(true);   // so the listener may touch Swing
            try {
                stream.start();                        // opens the tablet context
            } catch (ScribixException e) {
                status.setText(e.getMessage());        // "Could not initialize tablet."
                return;
            }
            frame.addWindowListener(new WindowAdapter() {
                @Override
                public void windowClosed(WindowEvent e) {
                    stream.stop();                     // closes it; returns once the thread ended
                }
            });
        });
    }
}
