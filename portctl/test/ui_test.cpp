// The control's windows and picture under the window layer, driven in-process with QTest: the
// About box, the property frame, and OnDraw rendered into an image. This program links the
// component's own sources and resources and so plays the module itself.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "VeskoCtrl.h"
#include "ole/resource.h"
#include "olectl/ui.h"
#include "vesko/vesko.h"

namespace {

// Creates controls through the class factory, calls them through their COM interfaces and checks
// the windows they open and the pixels they draw. A modal call blocks its test, so the test first
// queues WhenModalIsUp, whose timer fires inside the blocking call, inspects the window and closes
// it. What was seen goes into locals that are checked once the call has returned. Drawing tests
// wrap a QPainter on a QImage as the device context. MakeControl returns an empty pointer if there
// is no factory, and otherwise a control started with InitNew.
ComPtr<IDispatch> MakeControl() {
    ComPtr<IClassFactory> f;
    if (AfxDllGetClassObject(vesko::CLSID_Vesko, IID_IClassFactory, f.PutVoid()) != S_OK) {
        return {};
    }
    ComPtr<IDispatch> disp;
    f->CreateInstance(nullptr, IID_IDispatch, disp.PutVoid());
    ComPtr<IPersistStreamInit> persist;
    if (disp && disp->QueryInterface(IID_IPersistStreamInit, persist.PutVoid()) == S_OK) {
        // InitNew starts a control that has no saved state to load; the tests rely on the property
        // values it has afterwards.
        persist->InitNew();
    }
    return disp;
}

// Reads a property as a 32-bit number whatever its own type: Bits is declared VT_I2 and Address
// VT_I4, and VariantChangeType brings both to VT_I4. The converted variant holds a plain number,
// so only the first one is cleared.
LONG GetLong(IDispatch* d, DISPID id) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    d->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    VARIANT l;
    VariantInit(&l);
    VariantChangeType(&l, &v, 0, VT_I4);
    VariantClear(&v);
    return l.lVal;
}

HRESULT InvokeAboutBox(IDispatch* d, std::string* description) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Zeroed, so the three strings are null unless Invoke fills them in.
    EXCEPINFO ei{};
    HRESULT hr = d->Invoke(DISPID_ABOUTBOX, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none,
                           nullptr, &ei, nullptr);
    // The description is copied before the strings are freed, and the caller's string stays
    // untouched when there is none.
    if (ei.bstrDescription != nullptr) {
        *description = BstrToUtf8(ei.bstrDescription);
    }
    // The caller of Invoke owns these strings. SysFreeString accepts null, so no checks are
    // needed.
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    return hr;
}

// Runs check on the modal window once it is up, then closes it with close(). One timer, owned by
// the application until its last round, looks at once and then every 10 ms.
void WhenModalIsUp(const std::function<void(QWidget*)>& check,
                   const std::function<void(QWidget*)>& close) {
    auto* poll = new QTimer(QCoreApplication::instance());
    // Single shot, so no second tick can arrive while check or close runs the event loop; a round
    // that finds no window starts the timer again itself.
    poll->setSingleShot(true);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check, close] {
        QWidget* w = QApplication::activeModalWidget();
        // A modal window can be active before it is shown, and clicks and keys need it visible, so
        // both conditions must hold.
        if (w == nullptr || !w->isVisible()) {
            poll->start(10);
            return;
        }
        // Not a plain delete: this code runs in the timer's own slot, and the captured check and
        // close are still needed below.
        poll->deleteLater();
        // A failed QVERIFY or QCOMPARE returns from the check function only. close therefore still
        // runs, and the blocked modal call can end.
        check(w);
        close(w);
    });
    poll->start(0);
}

enum class Closer { OkButton, EnterKey, EscapeKey, CloseBox };

// okButtonName matters for OkButton alone and must then name an existing button, since the result
// of findChild goes straight to the click. The keys are sent to the dialog itself, which tests its
// own handling of Enter and Escape.
void CloseBy(QWidget* w, Closer how, const char* okButtonName) {
    switch (how) {
        case Closer::OkButton:
            QTest::mouseClick(w->findChild<QPushButton*>(okButtonName), Qt::LeftButton);
            break;
        case Closer::EnterKey:
            QTest::keyClick(w, Qt::Key_Return);
            break;
        case Closer::EscapeKey:
            QTest::keyClick(w, Qt::Key_Escape);
            break;
        case Closer::CloseBox:
            w->close();
            break;
    }
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name plus
// _data. Q_OBJECT in a source file needs the include of ui_test.moc at the end.
class VeskoUiTest : public QObject {
    Q_OBJECT

private slots:
    void aboutBoxReturnsOnlyAfterItIsClosed_data() {
        // Stored as int, because the enum is not registered with Qt's type system; the test casts
        // it back to Closer.
        QTest::addColumn<int>("closer");
        QTest::newRow("OK button ends the box") << int(Closer::OkButton);
        QTest::newRow("Enter presses the default OK button") << int(Closer::EnterKey);
        QTest::newRow("Escape ends the box") << int(Closer::EscapeKey);
        QTest::newRow("the close box ends the box") << int(Closer::CloseBox);
    }
    void aboutBoxReturnsOnlyAfterItIsClosed() {
        QFETCH(int, closer);
        ComPtr<IDispatch> ctrl = MakeControl();
        QVERIFY(ctrl);
        // Tells a box that was checked from one that never appeared, whose checks would simply not
        // have run.
        bool sawBox = false;
        QStringList texts;
        // Queued before InvokeAboutBox, which does not return while the box is open.
        WhenModalIsUp(
            [&](QWidget* w) {
                sawBox = true;
                QCOMPARE(w->windowTitle(), QStringLiteral("About Vesko Control"));
                for (QLabel* l : w->findChildren<QLabel*>()) {
                    if (!l->text().isEmpty()) {
                        texts << l->text();
                    } else if (!l->pixmap().isNull()) {
                        // A label without text but with a picture is recorded by its size, so a 32
                        // by 32 icon becomes "<icon 32x32>" and can be compared in the same list
                        // as the texts.
                        texts << QStringLiteral("<icon %1x%2>")
                                     .arg(l->pixmap().width())
                                     .arg(l->pixmap().height());
                    }
                }
                auto* ok = w->findChild<QPushButton*>("control1");
                QVERIFY(ok != nullptr);
                QCOMPARE(ok->text(), QStringLiteral("OK"));
                QVERIFY(ok->isDefault());
            },
            [closer](QWidget* w) { CloseBy(w, Closer(closer), "control1"); });
        std::string description;
        // Getting here with S_OK and no active modal window left shows that the call waited for
        // the box to close.
        QCOMPARE(InvokeAboutBox(ctrl.Get(), &description), S_OK);
        QVERIFY(sawBox);
        QCOMPARE(texts, (QStringList{"<icon 32x32>", "Vesko Control, Version 1.2",
                                     QString::fromUtf8("Copyright © 1996")}));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // The platform's default handling: OK and Enter end the dialog with IDOK, Escape and the close
    // box with IDCANCEL.
    void dialogEndsWithTheResultOfHowItWasClosed_data() {
        QTest::addColumn<int>("closer");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button gives IDOK") << int(Closer::OkButton) << IDOK;
        QTest::newRow("Enter gives IDOK") << int(Closer::EnterKey) << IDOK;
        QTest::newRow("Escape gives IDCANCEL") << int(Closer::EscapeKey) << IDCANCEL;
        QTest::newRow("the close box gives IDCANCEL") << int(Closer::CloseBox) << IDCANCEL;
    }
    void dialogEndsWithTheResultOfHowItWasClosed() {
        QFETCH(int, closer);
        QFETCH(int, result);
        // Nothing to inspect here; the timer is needed only to close the dialog and let DoModal
        // return.
        WhenModalIsUp([](QWidget*) {},
                      [closer](QWidget* w) { CloseBy(w, Closer(closer), "control1"); });
        CDialog dlg(vesko::IDD_ABOUTBOX_VESKO);
        QCOMPARE(dlg.DoModal(), result);
        QVERIFY(dlg.GetErrorText().empty());
    }

    void propertyFrameShowsOneGeneralTabAndChangesNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("OK applies nothing") << "ok";
        QTest::newRow("Cancel changes nothing") << "cancel";
        QTest::newRow("Apply is not offered, then OK") << "apply";
        // This name matches none of the button branches below, so the frame is still open after
        // them and is closed by w->close().
        QTest::newRow("the close box changes nothing") << "closebox";
    }
    void propertyFrameShowsOneGeneralTabAndChangesNothing() {
        QFETCH(QString, button);
        ComPtr<IDispatch> ctrl = MakeControl();
        QVERIFY(ctrl);
        ComPtr<IPersistStreamInit> persist;
        QCOMPARE(ctrl->QueryInterface(IID_IPersistStreamInit, persist.PutVoid()), S_OK);
        // Saved and clean first, so any write by the frame shows as a dirty control.
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 632;
        DISPID put = DISPID_PROPERTYPUT;
        // A property put passes its new value as a named argument with the id DISPID_PROPERTYPUT,
        // hence one argument and one name.
        DISPPARAMS one{&v, &put, 1, 1};
        QCOMPARE(ctrl->Invoke(vesko::DISPID_Address, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYPUT,
                              &one, nullptr, nullptr, nullptr),
                 S_OK);
        ComPtr<IStream> stm;
        QCOMPARE(CreateStreamOnMemory(nullptr, 0, stm.Put()), S_OK);
        // TRUE asks Save to clear the dirty flag, which the next line confirms.
        QCOMPARE(persist->Save(stm.Get(), TRUE), S_OK);
        QCOMPARE(persist->IsDirty(), S_FALSE);

        ComPtr<IOleControlVerbs> verbs;
        QCOMPARE(ctrl->QueryInterface(IID_IOleControlVerbs, verbs.PutVoid()), S_OK);
        bool sawFrame = false;
        bool leftOpen = false;
        WhenModalIsUp(
            [&](QWidget* w) {
                sawFrame = true;
                auto* tabs = w->findChild<QTabWidget*>("tabs");
                QVERIFY(tabs != nullptr);
                QCOMPARE(tabs->count(), 1);
                QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
                QStringList shown;
                // Lists everything on the page: labels by their text, other widgets by class name.
                // A stray edit field would appear as "QLineEdit" in the failed comparison.
                for (QWidget* c : tabs->widget(0)->findChildren<QWidget*>()) {
                    auto* l = qobject_cast<QLabel*>(c);
                    shown << (l != nullptr ? l->text()
                                           : QString::fromUtf8(c->metaObject()->className()));
                }
                QCOMPARE(shown, QStringList{"Not implemented!"});
                auto* box = w->findChild<QDialogButtonBox*>("frameButtons");
                QVERIFY(box != nullptr);
                QPushButton* apply = box->button(QDialogButtonBox::Apply);
                if (apply == nullptr) {
                    QFAIL("the frame has no Apply button");
                }
                QVERIFY(!apply->isEnabled());
                QVERIFY(box->button(QDialogButtonBox::Ok) != nullptr);
                QVERIFY(box->button(QDialogButtonBox::Cancel) != nullptr);
            },
            [button, &leftOpen](QWidget* w) {
                // A missing button has failed the check above, and a button that does not end the
                // frame fails below; either way the frame is closed, so the test ends instead of
                // waiting on it.
                auto* box = w->findChild<QDialogButtonBox*>("frameButtons");
                // Does nothing if the button box or the button is missing, so the fallback below
                // can still close the frame.
                auto press = [box](QDialogButtonBox::StandardButton which) {
                    QPushButton* b = box != nullptr ? box->button(which) : nullptr;
                    if (b != nullptr) {
                        b->click();
                    }
                };
                if (button == "ok") {
                    press(QDialogButtonBox::Ok);
                } else if (button == "cancel") {
                    press(QDialogButtonBox::Cancel);
                } else if (button == "apply") {
                    press(QDialogButtonBox::Apply);  // disabled: no effect
                    press(QDialogButtonBox::Ok);
                }
                if (w->isVisible()) {
                    // The frame being visible here is expected for "closebox" alone. After "ok",
                    // "cancel" or "apply" it means the button did not end the frame, so leftOpen
                    // becomes true and fails the test later.
                    leftOpen = button != "closebox";
                    w->close();
                }
            });
        BSTR error = nullptr;
        // Blocks until the timer's close function has ended the frame, so the flags are final on
        // the lines below.
        QCOMPARE(verbs->DoVerb(OLEIVERB_PROPERTIES, &error), S_OK);
        QVERIFY(error == nullptr);
        QVERIFY(sawFrame);
        QVERIFY2(!leftOpen, "the button did not end the frame");
        QCOMPARE(persist->IsDirty(), S_FALSE);
        QCOMPARE(GetLong(ctrl.Get(), vesko::DISPID_Address), 632);
        // The test never sets Bits, so 8 is the value the control was created with.
        QCOMPARE(GetLong(ctrl.Get(), vesko::DISPID_Bits), 8);
    }

    void otherVerbsAreRefused() {
        ComPtr<IDispatch> ctrl = MakeControl();
        ComPtr<IOleControlVerbs> verbs;
        QCOMPARE(ctrl->QueryInterface(IID_IOleControlVerbs, verbs.PutVoid()), S_OK);
        // Verb 0 is OLE's primary verb. The error pointer is null, so the refusal has to work
        // without a place for an error text.
        QCOMPARE(verbs->DoVerb(0, nullptr), OLEOBJ_E_INVALIDVERB);
    }

    // Each source pixel's block centre in the target must carry that pixel's colour, and nothing
    // outside the bounds may be touched.
    void onDrawPaintsBitmapOneOverTheWholeBounds_data() {
        QTest::addColumn<QRect>("bounds");
        // At scale 1 with an offset, each target pixel maps to one source pixel. The next row
        // stretches by uneven factors, 97/24 and 61/22.
        QTest::newRow("natural size") << QRect(3, 4, 24, 22);
        QTest::newRow("stretched wider and taller") << QRect(10, 5, 97, 61);
        QTest::newRow("squeezed") << QRect(0, 0, 12, 11);
    }
    void onDrawPaintsBitmapOneOverTheWholeBounds() {
        QFETCH(QRect, bounds);
        // The same resource the control draws, read from this program's own resources, so the
        // expected colours follow the bitmap if it changes.
        auto png = ole::resource::ModuleResources().Find(ole::resource::Type::Bitmap, 1);
        QVERIFY(png.has_value());
        QImage source;
        QVERIFY(source.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                    static_cast<int>(png->size()), "PNG"));
        QCOMPARE(source.size(), QSize(24, 22));
        // Same format as the canvas, so the pixel values can be compared directly.
        source = source.convertToFormat(QImage::Format_RGB32);

        // Marks untouched pixels: outside the bounds, any other colour means the drawing went too
        // far.
        const QRgb sentinel = qRgb(1, 2, 3);
        QImage canvas(120, 80, QImage::Format_RGB32);
        canvas.fill(sentinel);
        ComPtr<IDispatch> ctrl = MakeControl();
        ComPtr<IViewObject> view;
        QCOMPARE(ctrl->QueryInterface(IID_IViewObject, view.PutVoid()), S_OK);
        {
            // The inner scope ends the painter before the canvas is read.
            QPainter painter(&canvas);
            // The right and bottom of a RECTL lie just past the area, while QRect::right() is the
            // last column inside it. QRect(3, 4, 24, 22) must give {3, 4, 27, 26}, but right()
            // would return 26, hence the sums.
            const RECTL r{bounds.left(), bounds.top(), bounds.left() + bounds.width(),
                          bounds.top() + bounds.height()};
            QCOMPARE(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr,
                                olectl::HdcFromPainter(&painter), &r, nullptr, nullptr, 0),
                     S_OK);
        }
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                if (!bounds.contains(x, y)) {
                    QCOMPARE(canvas.pixel(x, y), sentinel);
                }
            }
        }
        const double sx = double(bounds.width()) / source.width();
        const double sy = double(bounds.height()) / source.height();
        // Sampled where each target pixel's centre falls in the source.
        for (int ty = 0; ty < bounds.height(); ++ty) {
            for (int tx = 0; tx < bounds.width(); ++tx) {
                // Maps the middle of a target pixel back to the source. With a width of 97, sx is
                // about 4.04: column 4 gives 4.5 / 4.04 = 1.11 and is compared with source column
                // 1, while column 32 gives 8.04, too near the edge between 7 and 8, and is
                // skipped.
                const double cx = (tx + 0.5) / sx;
                const double cy = (ty + 0.5) / sy;
                // Centres close to a source pixel edge may round either way.
                if (std::abs(cx - std::floor(cx) - 0.5) > 0.45 ||
                    std::abs(cy - std::floor(cy) - 0.5) > 0.45) {
                    continue;
                }
                QCOMPARE(canvas.pixel(bounds.left() + tx, bounds.top() + ty),
                         source.pixel(int(cx), int(cy)));
            }
        }
    }

    void drawRefusesOtherAspectsAndMissingArguments() {
        ComPtr<IDispatch> ctrl = MakeControl();
        ComPtr<IViewObject> view;
        QCOMPARE(ctrl->QueryInterface(IID_IViewObject, view.PutVoid()), S_OK);
        QImage canvas(10, 10, QImage::Format_RGB32);
        QPainter painter(&canvas);
        const RECTL r{0, 0, 10, 10};
        HDC hdc = olectl::HdcFromPainter(&painter);
        // 4 is DVASPECT_ICON. In each of the three calls a single argument is unacceptable, so the
        // code returned belongs to that argument.
        QCOMPARE(view->Draw(4, -1, nullptr, nullptr, nullptr, hdc, &r, nullptr, nullptr, 0),
                 DV_E_DVASPECT);
        QCOMPARE(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &r, nullptr,
                            nullptr, 0),
                 E_POINTER);
        QCOMPARE(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, hdc, nullptr, nullptr,
                            nullptr, 0),
                 E_POINTER);
    }

    // The bitmap loads and the picture is made, but the device context cannot be drawn on: the
    // container must not hear of a success when nothing was drawn.
    void drawingThatFailsHalfWayIsReportedAsAFailure_data() {
        QTest::addColumn<bool>("beginAndEnd");
        // Both rows give a painter that is not active, reached in two ways: no device yet, or a
        // device already released.
        QTest::newRow("a painter that was never begun") << false;
        QTest::newRow("a painter that has already ended") << true;
    }
    void drawingThatFailsHalfWayIsReportedAsAFailure() {
        QFETCH(bool, beginAndEnd);
        ComPtr<IDispatch> ctrl = MakeControl();
        ComPtr<IViewObject> view;
        QCOMPARE(ctrl->QueryInterface(IID_IViewObject, view.PutVoid()), S_OK);
        QImage canvas(30, 30, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter;
        if (beginAndEnd) {
            QVERIFY(painter.begin(&canvas));
            QVERIFY(painter.end());
        }
        const RECTL r{0, 0, 30, 30};
        // The device context and the bounds are not null, so the result must be E_FAIL from the
        // drawing and not E_POINTER from the argument checks.
        QCOMPARE(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr,
                            olectl::HdcFromPainter(&painter), &r, nullptr, nullptr, 0),
                 E_FAIL);
    }

    // The About box's controls sit where the template puts them, in pixels of the template's font.
    void aboutBoxLayoutFollowsTheDialogUnitsOfItsFont() {
        olectl::DialogTemplate dlg;
        std::string error;
        QVERIFY2(olectl::LoadDialogTemplate(vesko::IDD_ABOUTBOX_VESKO, &dlg, &error),
                 error.c_str());
        // Built without a parent, so the unique_ptr is the sole owner and must delete the window.
        std::unique_ptr<QWidget> w(olectl::BuildDialogWindow(dlg, nullptr, &error));
        QVERIFY(w);
        const olectl::DialogBaseUnits base = olectl::BaseUnitsOf(olectl::DialogFont(dlg));
        QVERIFY(base.cxChar > 0 && base.cyChar > 0);
        const QFontMetrics fm(olectl::DialogFont(dlg));
        // The vertical base unit is the height of the font.
        QCOMPARE(base.cyChar, fm.height());
        // Dialog units scale with the font: 4 across make one average character width and 8 down
        // one character height. The 8-unit height of static1 thus comes to base.cyChar pixels.
        auto px = [&](olectl::DialogRect r) {
            olectl::DialogRect p = olectl::DialogUnitsToPixels(r, base);
            return QRect(p.x, p.y, p.cx, p.cy);
        };
        // Only the size is compared, not the window's position.
        QCOMPARE(w->size(), px(dlg.rect).size());
        QCOMPARE(w->findChild<QPushButton*>("control1")->geometry(), px({151, 36, 32, 14}));
        QCOMPARE(w->findChild<QLabel*>("static1")->geometry(), px({45, 13, 99, 8}));
        // For the icon the corner alone is checked, so the zero width and height passed to px have
        // no effect.
        QCOMPARE(w->findChild<QLabel*>("static0")->geometry().topLeft(),
                 px({10, 10, 0, 0}).topLeft());
    }
};

// Creates the QApplication that WhenModalIsUp uses as owner of its timer, then runs the slots.
QTEST_MAIN(VeskoUiTest)
#include "ui_test.moc"
