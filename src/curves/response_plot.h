#pragma once
// The response plot control: numbered curves over a logarithmic frequency axis measured in grid
// units (a frequency f lies at P * log10(f) / log10(H)), a vertical axis in dB or in tens of degrees,
// decade grid, axis labels, 50 numbered band handles, one caption and the selected band's
// translucent fill with its parameter text.
//
// Painting is layered and lazy: the under page is the background, grid, axis and labels with the
// curves that lie below the first one that changed, made again only when that changes, properties
// or the size change or a curve comes or goes; the base page is the under page with the remaining
// curves over it, made again when a curve changes; handles, caption and the selected band are drawn
// over it at every paint. A drag step that moves one handle and replaces the total (the top curve)
// therefore costs one curve stroke per frame, however many curves are shown and calls the step
// makes: the pixels the last frame's strokes touched are copied back from the under page, and the
// changed curve is stroked again. The pages keep their buffers from one frame to the next while the
// control is shown and give them up when it is hidden; each curve keeps its pixel outline until its
// values or the scales change.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "curves/colour_qt.h"
#include "curves/colours.h"

namespace tessaly {

enum class TMyAxisStyle { Box, Centered, CenteredBox, LB, None };
enum class TFloatFormat { General, Exponent, Fixed, Number, Currency };
enum class TFFTNumber { n256, n512, n1024, n2048, n4096 };
enum class TSampleRate { n48000, n96000, n192000 };

// A number as the plot writes its axis labels: general keeps `precision` significant digits and
// switches to an exponent of at least `digits` digits for large or tiny values; fixed, number and
// currency keep `digits` decimals.
QString FormatPlotNumber(double value, TFloatFormat format, int precision, int digits);

struct PlotFont {
    QFont font;
    QColor colour;
};

// One piece of text the control draws, in control pixels (rect.topLeft() is where it starts).
struct PlotText {
    QString text;
    QRect rect;
};

class LMyFFTDrawPhase : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBlockCount = 50;
    // Handle styles of DrawBlock.
    static constexpr int kNumberedSquare = 0;
    static constexpr int kNumberedCircle = 1;
    static constexpr int kLpfSquare = 2;
    static constexpr int kHpfSquare = 3;

    struct Block {
        double x = 0.0;  // grid units; 0 lies left of any visible range, so unused handles stay off
        double y = 0.0;  // curve units
        Colour colour = 0;
        int style = kNumberedSquare;
        bool hidden = false;
        // Shown in all-parameters mode.
        double frequency = 0.0;
        double gain = 0.0;
        double q = 0.0;
        int kind = 0;  // FilterKind code
    };

    explicit LMyFFTDrawPhase(QWidget* parent = nullptr);
    ~LMyFFTDrawPhase() override;

    // --- Curves. x values are grid positions; with only y given they are 0, 1, 2, ...
    // An existing plot number keeps its colour and style and takes the new values; a new one is
    // drawn below the older ones (the oldest curve lies on top).
    void FFTDraw(std::span<const double> y, int plotNumber, Colour colour, int style = 0);
    void FFTDraw(std::span<const float> y, int plotNumber, Colour colour, int style = 0);
    void FFTDraw(std::span<const double> x, std::span<const double> y, int plotNumber, Colour colour,
                 int style = 0);
    // x spread evenly from firstX to lastX.
    void FFTDraw(std::span<const double> y, double firstX, double lastX, int plotNumber, Colour colour,
                 int style = 0);
    bool RemovePlot(int plotNumber);
    // Plot numbers, newest first.
    std::vector<int> PlotNumbers() const;
    bool HasPlot(int plotNumber) const;
    Colour PlotColour(int plotNumber) const;                   // 0 when absent
    std::span<const double> PlotValues(int plotNumber) const;  // empty when absent

    // --- Handles (index 0..49).
    void DrawBlock(double y, double x, Colour colour, int index, bool hidden, int style);
    void SetBlockParameter(int index, double frequency, double gain, double q, int kind);
    // Screen position inside the plot area (add PlotArea().topLeft() for control pixels).
    QPoint GetBlockPos(int index) const;
    const Block& GetBlock(int index) const;
    // The hover and grab test of one handle at a control pixel: less than 5 pixels across and less
    // than 2 curve units (whole units below the pointer) up or down. xScale multiplies both x
    // positions before they are compared. Hidden handles are never hit.
    bool BlockHit(int index, QPointF pos, double xScale = 1.0) const;
    // Handles tested from 35 down to 0: a hit handle numbered 10 or above (a crossover) wins at
    // once; among lower-numbered hits the lowest wins. -1 when none is hit.
    int HitTest(QPointF pos, double xScale = 1.0) const;

    // --- Selected band and parameter texts.
    void DrawParam(int displayKind, double y, double x, double frequency, double q, Colour colour);
    void DrawCurveFill(int displayKind, std::span<const double> curve);
    void DrawCurveFill(int displayKind, std::span<const float> curve);
    void SetCurveDisplay(bool show);
    bool CurveDisplay() const { return curveDisplay_; }
    void SetParameterDisplay(bool all);
    bool ParameterDisplay() const { return allParameters_; }
    // The lines ShowParam writes for a band, in control pixels: display kinds 0-2 (peak, shelves)
    // Q, frequency and gain; 5, 10 and 11 frequency only; every other kind Q and frequency. Below the
    // handle for a positive gain, above it otherwise.
    std::vector<PlotText> ParameterText(int displayKind, double y, double x, double frequency,
                                        double q) const;

    // --- Caption (x, y: top left inside the plot area; font size in points).
    void DrawTextA(int x, int y, int fontSize, Colour colour, const QString& fontName, const QString& text);
    QString CaptionText() const { return caption_.text; }

    // Handles, caption and selected band to the screen.
    void UpdateCurvePage();
    // The page as it would be copied to the screen now, brought up to date first.
    QImage PageImage();

    // --- Geometry.
    QRect PlotArea() const;  // control pixels
    int GetPlotWidth() const;
    int GetPlotHeight() const;
    // Value to pixel inside the plot area (not truncated).
    double ScreenX(double x) const;
    double ScreenY(double y) const;
    // Control pixel to value.
    double PlotX(double px) const;
    double PlotY(double py) const;
    // Frequency axis of this control's FFT size and sample rate.
    int GridPoints() const;
    double HalfSampleRate() const;
    double GridPosition(double hz) const;
    double GridFrequency(double x) const;
    // The labels as the last layout placed them.
    std::vector<PlotText> XAxisLabels() const;
    std::vector<PlotText> YAxisLabels() const;

    // --- Properties.
    bool AutoRedraw() const { return autoRedraw_; }
    void SetAutoRedraw(bool v) { autoRedraw_ = v; }
    Colour AxisColor() const { return axisColor_; }
    void SetAxisColor(Colour v);
    TMyAxisStyle AxisStyle() const { return axisStyle_; }
    void SetAxisStyle(TMyAxisStyle v);
    bool ShowXLabel() const { return showXLabel_; }
    void SetShowXLabel(bool v);
    bool ShowYLabel() const { return showYLabel_; }
    void SetShowYLabel(bool v);
    bool ShowCoordinates() const { return showCoordinates_; }
    void SetShowCoordinates(bool v) { showCoordinates_ = v; }
    double YLabelScale() const { return yLabelScale_; }
    void SetYLabelScale(double v);
    double YMax() const { return yMax_; }
    void SetYMax(double v);
    double YMin() const { return yMin_; }
    void SetYMin(double v);
    double XMax() const { return xMax_; }
    void SetXMax(double v);
    double XMin() const { return xMin_; }
    void SetXMin(double v);
    int XLabelPrecision() const { return xLabelPrecision_; }
    void SetXLabelPrecision(int v);
    int YLabelPrecision() const { return yLabelPrecision_; }
    void SetYLabelPrecision(int v);
    int XLabelDigits() const { return xLabelDigits_; }
    void SetXLabelDigits(int v);
    int YLabelDigits() const { return yLabelDigits_; }
    void SetYLabelDigits(int v);
    TFloatFormat XLabelFormat() const { return xLabelFormat_; }
    void SetXLabelFormat(TFloatFormat v);
    TFloatFormat YLabelFormat() const { return yLabelFormat_; }
    void SetYLabelFormat(TFloatFormat v);
    int PointSize() const { return pointSize_; }
    void SetPointSize(int v) { pointSize_ = v; }
    bool MouseControl() const { return mouseControl_; }
    void SetMouseControl(bool v) { mouseControl_ = v; }
    bool ShowVertGrid() const { return showVertGrid_; }
    void SetShowVertGrid(bool v);
    bool ShowHorzGrid() const { return showHorzGrid_; }
    void SetShowHorzGrid(bool v);
    bool ShowVertTicks() const { return showVertTicks_; }
    void SetShowVertTicks(bool v);
    bool ShowHorzTicks() const { return showHorzTicks_; }
    void SetShowHorzTicks(bool v);
    int VertTickLength() const { return vertTickLength_; }
    void SetVertTickLength(int v);
    int HorzTickLength() const { return horzTickLength_; }
    void SetHorzTickLength(int v);
    int NumHorzGrid() const { return numHorzGrid_; }
    void SetNumHorzGrid(int v);
    Colour GridColor() const { return gridColor_; }
    void SetGridColor(Colour v);
    double MouseX() const { return mouseX_; }
    double MouseY() const { return mouseY_; }
    QString YLabel() const { return yLabel_; }
    void SetYLabel(const QString& v);
    const PlotFont& AxisLabelFont() const { return axisLabelFont_; }
    void SetAxisLabelFont(const PlotFont& v);
    const PlotFont& MouseCoordFont() const { return mouseCoordFont_; }
    void SetMouseCoordFont(const PlotFont& v) { mouseCoordFont_ = v; }
    TFFTNumber FFTNuimber() const { return fftNumber_; }
    void SetFFTNuimber(TFFTNumber v);
    TSampleRate SampleRate() const { return sampleRate_; }
    void SetSampleRate(TSampleRate v);
    QColor BackgroundColor() const { return background_; }
    void SetBackgroundColor(const QColor& v);

  signals:
    // Mouse and keys on the control, in control pixels. Moves are reported with no button held too.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseLeave();
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct PlotMember {
        std::vector<double> x;  // empty when evenly spaced: firstX + stepX * i
        std::vector<double> y;
        double firstX = 0.0;
        double stepX = 1.0;
        double X(std::size_t i) const { return x.empty() ? firstX + stepX * static_cast<double>(i) : x[i]; }
        Colour colour = 0;
        int style = 0;
        int plotNumber = 0;
        bool xIncreasing = true;
        // The curve in device pixels, reduced to its pixel columns; empty runs when out of date.
        mutable std::vector<QPolygonF> pixelRuns;
        mutable bool pixelRunsValid = false;
        // The values changed since the base page was last made.
        bool restroke = true;
    };
    struct Caption {
        QString text;
        QString fontName;
        int fontSize = 0;
        Colour colour = 0;
        QPoint pos;
    };
    struct SelectedBand {
        int paramKind = 0;
        double y = 0.0;
        double x = 0.0;
        double frequency = 0.0;
        double q = 0.0;
        Colour colour = 0;
        int fillKind = 0;
        std::vector<double> curve;
    };

    template <typename T>
    void StoreCurve(std::span<const T> y, const double* x, double firstX, double lastX, int plotNumber,
                    Colour colour, int style);
    template <typename T>
    void StoreFill(int displayKind, std::span<const T> curve);

    // Property changes that move the page's contents: relayout or redraw, as AutoRedraw asks.
    void PlotsChanged();
    void CurvesChanged();
    void LayoutChanged();
    void PageChanged();

    void EnsurePages();
    void Relayout() const;
    void RedrawGrid();
    void RedrawBase();
    void DrawOverlays(QPainter& p) const;
    void DrawGrid(QPainter& p) const;
    void DrawAxis(QPainter& p) const;
    void UpdatePixelRuns(const PlotMember& m) const;
    QRect CurveClip() const;
    // Onto page; with track, the rows it touches are added to the base page's stroked rows.
    void StrokeCurve(const PlotMember& m, QImage& page, bool track);
    void RestoreStroked();
    void DrawLabels(QPainter& p) const;
    void DrawBlocks(QPainter& p) const;
    void DrawHandleBox(QPainter& p, QPoint c, const QColor& colour, bool circle) const;
    void DrawLabel(QPainter& p, QPoint topLeft, const QString& text) const;
    void DrawParameterText(QPainter& p, int displayKind, double y, double x, double frequency, double q,
                           const QColor& colour) const;
    void DrawSelectedBand(QPainter& p) const;
    QPoint BlockScreenPos(const Block& b) const;
    QFont ScaledFont(int pointSize) const;
    QString FrequencyLabel(double hz) const;
    QString YValueLabel(double value, bool plus) const;
    std::vector<PlotMember>::iterator FindPlot(int plotNumber);
    std::vector<PlotMember>::const_iterator FindPlot(int plotNumber) const;

    // Newest first: the list is drawn front to back, so the oldest curve ends on top.
    std::vector<PlotMember> plots_;
    std::array<Block, kBlockCount> blocks_{};
    Caption caption_;
    SelectedBand selected_;
    bool curveDisplay_ = false;
    bool allParameters_ = false;

    // Layout: the plot area and which label strips fit.
    mutable QSize laidOutSize_{-1, -1};
    mutable QRect area_;
    // The widest value label the left strip must hold, for the font and number format it was
    // measured with: a new size of the plot does not change it.
    struct WidestLabel {
        QFont font;
        TFloatFormat format = TFloatFormat::General;
        int precision = -1;
        int digits = -1;
        int width = 0;
    };
    mutable WidestLabel widestLabel_;
    mutable bool xLabelsOn_ = true;
    mutable bool yLabelsOn_ = true;

    // Pages.
    QImage under_;
    QImage base_;
    bool gridDirty_ = true;  // the under page needs the grid drawn again
    bool baseDirty_ = true;
    // under_ holds plots_[0, underCount_) over the grid; false after any change but new values.
    bool underValid_ = false;
    std::size_t underCount_ = 0;
    // For each pixel column of CurveClip(), the rows from strokedTop_ to strokedBottom_ hold what the
    // curves over the under page drew into the base page.
    std::vector<int> strokedTop_;
    std::vector<int> strokedBottom_;
    // Laid-out labels by font size and text: handle numbers and parameter texts.
    static constexpr std::size_t kMaxLabels = 256;
    mutable std::map<std::pair<int, QString>, QStaticText> labels_;
    // Handle boxes by colour, shape and hatch phase, at spriteRatio_.
    mutable std::unordered_map<std::uint64_t, QImage> handleSprites_;
    mutable qreal spriteRatio_ = 0.0;
    // How much of a curve covers each pixel of the plot area (0..255), all zero between strokes.
    std::vector<std::uint8_t> coverage_;

    bool autoRedraw_ = true;
    Colour axisColor_ = 0x008c00;
    TMyAxisStyle axisStyle_ = TMyAxisStyle::CenteredBox;
    bool showXLabel_ = true;
    bool showYLabel_ = true;
    bool showCoordinates_ = true;
    double yLabelScale_ = 1.0;
    double yMax_ = 18.0;
    double yMin_ = -18.0;
    double xMax_ = 4130.0;
    double xMin_ = 1030.0;
    int xLabelPrecision_ = 4;
    int yLabelPrecision_ = 5;
    int xLabelDigits_ = 4;
    int yLabelDigits_ = 4;
    TFloatFormat xLabelFormat_ = TFloatFormat::General;
    TFloatFormat yLabelFormat_ = TFloatFormat::General;
    int pointSize_ = 2;
    bool mouseControl_ = true;
    bool showVertGrid_ = true;
    bool showHorzGrid_ = true;
    bool showVertTicks_ = true;
    bool showHorzTicks_ = true;
    int vertTickLength_ = 0;
    int horzTickLength_ = 0;
    int numHorzGrid_ = 11;
    Colour gridColor_ = 0x004800;
    double mouseX_ = 0.0;
    double mouseY_ = 0.0;
    QString yLabel_ = QStringLiteral("dB");
    PlotFont axisLabelFont_;
    PlotFont mouseCoordFont_;
    TFFTNumber fftNumber_ = TFFTNumber::n4096;
    TSampleRate sampleRate_ = TSampleRate::n48000;
    QColor background_ = Qt::black;
};

// The settings the main window gives its response plots (output pages and overview): grid from
// 966 to 3840 (about 12.7 Hz to 24.5 kHz) at a 96 kHz sample rate, fixed scales, +-18, and labels in
// an 11-pixel sans-serif font in a light grey.
void ApplyResponsePlotSettings(LMyFFTDrawPhase& plot);
// Magnitude axis (11 grid lines, "dB", scale 1) or phase axis (7 lines, no unit, scale 10, so the
// +-18 range reads +180 .. -180 degrees).
void ApplyPhaseAxis(LMyFFTDrawPhase& plot, bool phase);

}  // namespace tessaly
