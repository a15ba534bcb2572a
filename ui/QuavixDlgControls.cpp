// The main dialog's controls: positions and sizes in dialog units, captions, and the tab order
// (the order of the table).
#include "ui/DeviceList.h"
#include "ui/DialogUnits.h"
#include "ui/MagnitudesView.h"
#include "ui/QuavixDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

namespace {

// MakeControl turns a kind into a widget class. CreateControls also looks at it, because combo
// boxes and the device list do not take their height from the table and labels have their text
// fitted.
enum class Kind { GroupBox, ComboBox, DeviceList, Button, Label, Edit, KeyLog, CheckBox, Trackbar, Plot };

// One row of the table. The name becomes the widget's object name, by which the tips and the
// member pointers find it again, so it must be unique within the dialog. The accessible name is
// given apart from the caption because edits and trackbars have no caption of their own.
struct ControlTemplate {
    Kind kind;
    const char* caption;
    const char* name;
    const char* accessibleName;
    // Measured from the dialog's corner, also for a control inside a group box: the frames are
    // siblings of what they surround, not parents. A frame must therefore stand before its
    // contents in the table, or it would be stacked above them.
    int x, y, width, height;
};

// The combo boxes' heights include their drop-down lists.
constexpr ControlTemplate kControls[] = {
    {Kind::GroupBox, "Input Device", "inputDeviceGroup", "Input device", 3, 1, 306, 49},
    {Kind::DeviceList, "", "deviceList", "Input device", 8, 12, 294, 66},
    {Kind::Button, "Start", "startButton", "Start", 11, 30, 50, 14},
    {Kind::Button, "Stop", "stopButton", "Stop", 68, 30, 50, 14},
    {Kind::Label, "Status:", "statusLabel", "Status label", 122, 33, 24, 8},
    {Kind::Edit, "", "statusEdit", "Status", 149, 30, 45, 14},
    // The log leaves room at its right for the switch of what it shows; the plot below keeps
    // its width.
    {Kind::KeyLog, "", "keyLog", "Recognised keys", 7, 54, 357, 60},
    {Kind::CheckBox, "Validated keys", "validatedKeysCheck", "Validated keys", 370, 55, 64, 10},
    {Kind::Label, "Sample Rate:", "rateLabel", "Sample rate label", 317, 15, 44, 8},
    {Kind::ComboBox, "", "rateList", "Sample rate", 363, 12, 57, 66},
    {Kind::Plot, "MAGNITUDE", "magnitudesView", "Magnitudes plot", 7, 120, 427, 309},
    {Kind::Label, "Max magnitudes:", "maxMagnitudeLabel", "Max magnitudes label", 452, 9, 56, 8},
    {Kind::Edit, "", "maxMagnitudeEdit", "Max magnitudes", 512, 7, 59, 14},
    {Kind::Label, "Max from Max:", "maxFromMaxLabel", "Max from max label", 452, 24, 49, 8},
    {Kind::Edit, "", "maxFromMaxEdit", "Max from max", 512, 20, 59, 14},
    {Kind::Label, "Min from Max:", "minFromMaxLabel", "Min from max label", 452, 39, 46, 8},
    {Kind::Edit, "", "minFromMaxEdit", "Min from max", 512, 36, 59, 14},
    {Kind::GroupBox, "", "thresholdGroup", "Threshold group", 441, 77, 153, 40},
    {Kind::Label, "Treshold:", "thresholdLabel", "Threshold label", 446, 88, 33, 8},
    {Kind::Edit, "", "thresholdEdit", "Threshold", 489, 85, 56, 14},
    {Kind::Trackbar, "", "thresholdSlider", "Threshold slider", 445, 99, 142, 15},
    {Kind::GroupBox, "", "signalNoiseGroup", "Signal/noise group", 441, 120, 153, 40},
    {Kind::Label, "Signal/Noise:", "signalNoiseLabel", "Signal/noise label", 446, 130, 42, 8},
    {Kind::Edit, "", "signalNoiseEdit", "Signal/noise in dB", 489, 128, 56, 14},
    {Kind::Trackbar, "", "signalNoiseSlider", "Signal/noise slider", 445, 142, 142, 15},
    {Kind::GroupBox, "", "twistGroup", "Twist group", 441, 165, 153, 40},
    {Kind::Label, "Twist:", "twistLabel", "Twist label", 446, 176, 33, 8},
    {Kind::Edit, "", "twistEdit", "Twist in dB", 489, 173, 56, 14},
    {Kind::Trackbar, "", "twistSlider", "Twist slider", 445, 187, 142, 15},
    {Kind::Label, "Channels:", "channelLabel", "Channels label", 317, 32, 33, 8},
    {Kind::ComboBox, "", "channelList", "Channels", 363, 30, 57, 66},
    {Kind::Label, "point level:", "pointLevelLabel", "Point level label", 452, 59, 36, 8},
    {Kind::Edit, "", "pointLevelEdit", "Point level", 512, 56, 59, 14},
    {Kind::Button, "Def", "defThresholdButton", "Default threshold", 555, 85, 26, 14},
    {Kind::Button, "Def", "defSignalNoiseButton", "Default signal/noise", 555, 128, 26, 14},
    {Kind::Button, "Def", "defTwistButton", "Default twist", 555, 173, 26, 14},
};

// What each number means, in one sentence with its unit, on the value fields and the settings
// (their labels, fields and trackbars alike).
struct ControlTip {
    // Entries left out are null and are skipped when the tips are set.
    const char* names[3];
    const char* tip;
};

// Each name here must match a row of kControls: CreateControls uses the widget it finds without
// checking for null.
constexpr ControlTip kTips[] = {
    {{"maxMagnitudeLabel", "maxMagnitudeEdit"},
     "The strongest row or column tone power of the detector's latest block (a linear power, as the "
     "threshold)."},
    {{"maxFromMaxLabel", "maxFromMaxEdit"},
     "The highest Max magnitudes of about the last hundred blocks (a linear power)."},
    {{"minFromMaxLabel", "minFromMaxEdit"},
     "The lowest Max magnitudes of about the last hundred blocks (a linear power)."},
    {{"pointLevelLabel", "pointLevelEdit"},
     "The magnitude at the height of the cursor in its lane of the plot (a linear power)."},
    {{"thresholdLabel", "thresholdEdit", "thresholdSlider"},
     "The power that a row and a column tone must reach to count as a key (a linear power, 0.1 to "
     "1000, set for the rate at each Start)."},
    {{"signalNoiseLabel", "signalNoiseEdit", "signalNoiseSlider"},
     "How far above every other tone of its group a key's tone must stand (in dB; closer to 0 dB is "
     "stricter)."},
    {{"twistLabel", "twistEdit", "twistSlider"},
     "How far the row tone may lie below the column tone (in dB; closer to 0 dB is stricter)."},
};

// The parent owns the new widget. The caption reaches group boxes, check boxes, buttons and
// labels; the other kinds ignore it. Position, names and tab order are left to CreateControls.
QWidget* MakeControl(const ControlTemplate& t, QWidget* parent) {
    const QString caption = QString::fromLatin1(t.caption);
    switch (t.kind) {
    case Kind::GroupBox:
        return new QGroupBox(caption, parent);
    case Kind::ComboBox:
        return new QComboBox(parent);
    case Kind::DeviceList:
        return new CDeviceList(parent);
    case Kind::CheckBox:
        return new QCheckBox(caption, parent);
    case Kind::Button: {
        auto* button = new QPushButton(caption, parent);
        button->setAutoDefault(false); // Enter is the dialog's, see keyPressEvent
        return button;
    }
    case Kind::Label: {
        auto* label = new QLabel(caption, parent);
        // A label is centred vertically by default; at the top, the table's y is where the text
        // begins.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case Kind::Edit: {
        auto* edit = new QLineEdit(parent);
        // These fields only show values. Read-only still allows selecting and copying, and the
        // field keeps its place in the tab order.
        edit->setReadOnly(true);
        return edit;
    }
    case Kind::KeyLog: {
        auto* log = new QPlainTextEdit(parent);
        log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Keys are appended without separators, so the log is one long word: wrapping at word
        // boundaries would search that whole word again for every key appended, a cost that
        // grows with the log; wrapping anywhere needs no such search.
        log->setWordWrapMode(QTextOption::WrapAnywhere);
        // A bar that appeared only when the log fills would narrow the text area and wrap
        // everything anew.
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves on to the next control instead of being typed into the log.
        log->setTabChangesFocus(true);
        return log;
    }
    case Kind::Trackbar: {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setTickPosition(QSlider::NoTicks);
        return slider;
    }
    case Kind::Plot:
        return new CMagnitudesView(parent);
    }
    // Not reached while the switch handles every kind. A new kind needs its own case, since
    // CreateControls uses the result unchecked.
    return nullptr;
}

// Label widths were chosen for the font the dialog was first drawn with; where this font's
// letters run wider, the label's text is set a little smaller rather than cut off.
void FitLabelText(QLabel* label) {
    QFont font = label->font();
    constexpr double kSmallest = 6.0;
    // Half a point at a time: from 9 points, a text that stays too wide takes six steps and ends
    // at 6, even if it still does not fit. A font sized in pixels reports -1 points, so the loop
    // leaves it as it is.
    while (QFontMetrics(font).horizontalAdvance(label->text()) > label->width() &&
           font.pointSizeF() > kSmallest)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    // A label whose text fits gets no font of its own and so goes on following the dialog's.
    if (font != label->font())
        label->setFont(font);
}

// Gives null when no direct child has both this name and the type T. Widgets nested inside other
// controls are not searched.
template <typename T> T* Find(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

} // namespace

// Builds the controls in three passes whose order matters: create and place the widgets, attach
// the tips, then fill the member pointers. The later passes look widgets up by the object names
// set in the first. Code that uses those pointers must run after this.
void CQuavixDlg::CreateControls() {
    // The pixel sizes follow the font the dialog has at this moment, so its font must be set
    // before.
    const CDialogUnits units(font());
    QWidget* previous = nullptr;
    for (const ControlTemplate& t : kControls) {
        QWidget* control = MakeControl(t, this);
        control->setObjectName(QString::fromLatin1(t.name));
        control->setAccessibleName(QString::fromLatin1(t.accessibleName));
        QRect rect = units.ToPixels(t.x, t.y, t.width, t.height);
        if (t.kind == Kind::ComboBox || t.kind == Kind::DeviceList)
            rect.setHeight(control->sizeHint().height()); // the list drops below
        // This must come before the label is fitted, which compares the text with the label's
        // final width.
        control->setGeometry(rect);
        if (t.kind == Kind::Label)
            FitLabelText(static_cast<QLabel*>(control));
        // Labels and plain group boxes take no tab focus and are passed over, so the chain links
        // each focusable control to the last focusable one before it.
        if (control->focusPolicy() & Qt::TabFocus) {
            if (previous != nullptr)
                setTabOrder(previous, control);
            previous = control;
        }
    }
    // Room for the rightmost groups, which end at 441 + 153 = 594, and for the plot, which ends at
    // 120 + 309 = 429. A control placed further out needs a larger size here.
    resize(units.ToPixels(603, 434));
    for (const ControlTip& t : kTips) {
        for (const char* name : t.names) {
            if (name != nullptr)
                Find<QWidget>(this, name)->setToolTip(QString::fromLatin1(t.tip));
        }
    }

    // The type asked for must fit the class MakeControl creates for that row; otherwise the
    // pointer is null.
    m_DeviceList = Find<CDeviceList>(this, "deviceList");
    m_StatusEdit = Find<QLineEdit>(this, "statusEdit");
    m_KeyLog = Find<QPlainTextEdit>(this, "keyLog");
    m_ValidatedKeys = Find<QCheckBox>(this, "validatedKeysCheck");
    m_RateList = Find<QComboBox>(this, "rateList");
    m_MagnitudesView = Find<CMagnitudesView>(this, "magnitudesView");
    m_MaxMagnitude = Find<QLineEdit>(this, "maxMagnitudeEdit");
    m_MaxFromMaxEdit = Find<QLineEdit>(this, "maxFromMaxEdit");
    m_MinFromMaxEdit = Find<QLineEdit>(this, "minFromMaxEdit");
    m_ThresholdEdit = Find<QLineEdit>(this, "thresholdEdit");
    m_ThresholdSlider = Find<QSlider>(this, "thresholdSlider");
    m_SignalNoiseEdit = Find<QLineEdit>(this, "signalNoiseEdit");
    m_SignalNoiseSlider = Find<QSlider>(this, "signalNoiseSlider");
    m_TwistEdit = Find<QLineEdit>(this, "twistEdit");
    m_TwistSlider = Find<QSlider>(this, "twistSlider");
    m_ChannelList = Find<QComboBox>(this, "channelList");
    m_PointLevel = Find<QLineEdit>(this, "pointLevelEdit");
}
