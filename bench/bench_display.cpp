// The shared video window: composed frames per second for 1, 4 and 8
// sources (every layer changing), beside the bare baseline of uploading the
// same four composite-sized textures and drawing them with a pass-through
// shader; and the frame thread's hand-over of one source's frame, track and
// contour beside memcpy of the same bytes. Needs an X display (xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QWidget>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "display/ZQD3DSurface.h"
#include "display/ZQD3DWnd.h"
#include "platform/MessageBox.h"

namespace {

// Sources, grid rows and tile size as the grid gives them on 1920 x 1080.
struct Layout {
  int sources, rows, tileW, tileH;
};
Layout LayoutFor(int sources) {
  if (sources == 1) return {1, 1, 640, 480};
  if (sources == 2) return {2, 3, 320, 240};  // the demo: eight slots, 1600 x 1000
  if (sources == 4) return {4, 2, 640, 480};
  return {8, 3, 320, 240};
}

struct Started {
  QWidget host;
  std::vector<ZQD3DSurface*> surfaces;
  std::unique_ptr<ZQD3DWnd> window;
  explicit Started(const Layout& l) {
    for (int i = 0; i < l.sources; ++i) surfaces.push_back(new ZQD3DSurface(i, &host));
    window = std::make_unique<ZQD3DWnd>(l.sources, l.rows);
    window->SetTileSize(l.tileW, l.tileH);
    window->SetFrameSize(l.tileW, l.tileH);
    for (int i = 0; i < l.sources; ++i) {
      window->SetViewWindow(i, surfaces[size_t(i)]);
      window->SetViewEnabled(i, true);
    }
    window->InitRenderer(0);
    window->RenderAndPresent(true);
  }
};

void BM_ComposeFrame(benchmark::State& state) {
  const Layout l = LayoutFor(int(state.range(0)));
  Started s(l);
  if (!s.window->IsReady()) {
    state.SkipWithError("renderer did not start");
    return;
  }
  for (auto _ : state) {
    s.window->RequestLayerRedraw(true);  // all four layers changed
    s.window->RenderAndPresent(true);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["composite_px"] = double(l.tileW * l.rows) * double(l.tileH * l.rows);
}

// The cycle a live camera's frame causes: one source's frame, track and
// contour written into its tiles, then one display cycle. Only that source's
// tiles go up and are blended again; BM_ComposeFrame, the whole composite
// every cycle, is what each such cycle cost before.
void BM_ComposeOneSourceFrame(benchmark::State& state) {
  const Layout l = LayoutFor(int(state.range(0)));
  Started s(l);
  if (!s.window->IsReady()) {
    state.SkipWithError("renderer did not start");
    return;
  }
  cv::Mat frame(l.tileH, l.tileW, CV_8UC4, cv::Scalar(40, 80, 120, 255));
  cv::Mat overlay(l.tileH, l.tileW, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  overlay(cv::Rect(10, 10, 40, 40)).setTo(cv::Scalar(0, 0, 255, 255));
  int source = 0;
  for (auto _ : state) {
    s.window->TakeFrame(source, frame.data, frame.cols, frame.rows);
    s.window->UploadTrackLayer(source, overlay);
    s.window->UploadContourLayer(source, overlay);
    s.window->RenderAndPresent(false);
    source = (source + 1) % l.sources;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["composite_px"] = double(l.tileW * l.rows) * double(l.tileH * l.rows);
}

// The same four composite textures uploaded and drawn in one pass by a
// shader that only adds their samples, into a framebuffer of the composite
// size: the bare work of the cycle without its blend and bookkeeping.
void BM_ComposeBaseline(benchmark::State& state) {
  const Layout l = LayoutFor(int(state.range(0)));
  const int wc = l.tileW * l.rows, hc = l.tileH * l.rows;
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  context.setShareContext(QOpenGLContext::globalShareContext());
  context.create();
  context.makeCurrent(&surface);
  QOpenGLFunctions* f = context.functions();
  std::vector<std::vector<uint8_t>> layers(4, std::vector<uint8_t>(size_t(wc) * size_t(hc) * 4, 60));
  GLuint textures[4];
  f->glGenTextures(4, textures);
  for (GLuint t : textures) {
    f->glBindTexture(GL_TEXTURE_2D, t);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, wc, hc, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  QOpenGLFramebufferObject fbo(wc, hc, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
  QOpenGLShaderProgram program;
  program.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                  "#version 120\nattribute vec2 position; attribute vec2 texCoord; varying vec2 uv;\n"
                                  "void main() { uv = texCoord; gl_Position = vec4(position, 0.0, 1.0); }\n");
  program.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                  "#version 120\nuniform sampler2D t0, t1, t2, t3; varying vec2 uv;\n"
                                  "void main() { gl_FragColor = texture2D(t0, uv) + texture2D(t1, uv)"
                                  " + texture2D(t2, uv) + texture2D(t3, uv); }\n");
  program.bindAttributeLocation("position", 0);
  program.bindAttributeLocation("texCoord", 1);
  program.link();
  static const GLfloat position[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  static const GLfloat texCoord[] = {0, 0, 1, 0, 0, 1, 1, 1};
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      f->glBindTexture(GL_TEXTURE_2D, textures[i]);
      f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, wc, hc, GL_RGBA, GL_UNSIGNED_BYTE, layers[size_t(i)].data());
    }
    fbo.bind();
    f->glViewport(0, 0, wc, hc);
    f->glClear(GL_COLOR_BUFFER_BIT);
    program.bind();
    for (int i = 0; i < 4; ++i) {
      f->glActiveTexture(GLenum(GL_TEXTURE0 + i));
      f->glBindTexture(GL_TEXTURE_2D, textures[i]);
      program.setUniformValue(QByteArray("t").append(char('0' + i)).constData(), i);
    }
    program.enableAttributeArray(0);
    program.enableAttributeArray(1);
    program.setAttributeArray(0, GL_FLOAT, position, 2);
    program.setAttributeArray(1, GL_FLOAT, texCoord, 2);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program.release();
    fbo.release();
    f->glFinish();
  }
  f->glDeleteTextures(4, textures);
  context.doneCurrent();
  state.SetItemsProcessed(state.iterations());
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One live camera's frame as the user sees it: its frame, track and contour
// written into its tiles, one display cycle, and its view (shown, of the
// size the program's layout gives it: the demo's two panes on 1600 x 1000,
// eight panes on 1920 x 1080) painted. The counter is the whole process's
// processor time per frame, the software renderer's threads included.
void BM_ShowOneSourceFrame(benchmark::State& state) {
  const Layout l = LayoutFor(int(state.range(0)));
  const int viewW = int(state.range(1)), viewH = int(state.range(2));
  Started s(l);
  if (!s.window->IsReady()) {
    state.SkipWithError("renderer did not start");
    return;
  }
  for (int i = 0; i < l.sources; ++i)
    s.surfaces[size_t(i)]->setGeometry((i % 4) * (viewW + 2), (i / 4) * (viewH + 2), viewW, viewH);
  s.host.resize(4 * (viewW + 2), 2 * (viewH + 2));
  s.host.show();
  QApplication::processEvents();
  // 640 x 480 camera frames, reduced to the tiles by the display step; a
  // mark of 40 x 40 frame pixels in the track and contour layers.
  cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(40, 80, 120, 255));
  cv::Mat overlay(frame.rows, frame.cols, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  overlay(cv::Rect(100, 100, 40, 40)).setTo(cv::Scalar(0, 0, 255, 255));
  s.window->SetFrameSize(frame.cols, frame.rows);
  s.window->SetDisplayStep(640 / l.tileW);
  int source = 0;
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    s.window->TakeFrame(source, frame.data, frame.cols, frame.rows);
    s.window->UploadTrackLayer(source, overlay);
    s.window->UploadContourLayer(source, overlay);
    s.window->RenderAndPresent(false);
    s.surfaces[size_t(source)]->repaint();
    source = (source + 1) % l.sources;
  }
  state.counters["cpu_ms_per_frame"] = (ProcessCpuSeconds() - cpu0) * 1e3 / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

// One 640 x 480 source: frame, track and contour into their tiles.
void BM_HandOver(benchmark::State& state) {
  Started s(LayoutFor(1));
  std::vector<uint8_t> frame(640 * 480 * 4, 90);
  cv::Mat track(480, 640, CV_8UC4, cv::Scalar(0, 40, 0, 255)), contour(480, 640, CV_8UC4, cv::Scalar(40, 0, 0, 255));
  for (auto _ : state) {
    std::lock_guard<platform::CriticalSection> guard(s.window->WindowLock());
    s.window->TakeFrame(0, frame.data(), 640, 480);
    s.window->UploadTrackLayer(0, track);
    s.window->UploadContourLayer(0, contour);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 3 * 640 * 480 * 4);
}

void BM_HandOverMemcpy(benchmark::State& state) {
  std::vector<uint8_t> frame(640 * 480 * 4, 90), track(frame), contour(frame);
  std::vector<uint8_t> a(frame.size()), b(frame.size()), c(frame.size());
  for (auto _ : state) {
    std::memcpy(a.data(), frame.data(), frame.size());
    std::memcpy(b.data(), track.data(), track.size());
    std::memcpy(c.data(), contour.data(), contour.size());
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 3 * 640 * 480 * 4);
}

BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeOneSourceFrame)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeBaseline)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowOneSourceFrame)->Args({2, 465, 349})->Args({8, 213, 159})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOverMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  ZQD3DSurface::PrepareApplication();
  QApplication app(argc, argv);
  platform::MessageBoxScript boxes;  // a failed start reports instead of waiting
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
