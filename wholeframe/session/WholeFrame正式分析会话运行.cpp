// The run chain of the analysis session: G1 preparation, range mapping, the
// G2 motion pass, the G3 camera path and the G4 render plan, with a currency
// check after every step that waited. Each step runs on the main thread when
// the previous one has delivered its outcome.

#include <chrono>

#include "pipeline/global/全局稳定流水线分析参数.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameTrajectoryParameters.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

// Monotonic seconds; each instant is converted before two are subtracted.
double nowSeconds() {
    return std::chrono::duration<double>(WholeFrameClock::now().time_since_epoch()).count();
}

}  // namespace

// State of one run, shared by its steps. Each pending completion holds a shared pointer to it, so
// it lives as long as a step is outstanding and goes away after the last one. The order is start,
// afterPrepare, afterMotion, afterTrajectory, afterPlan; an error in one of them ends the chain
// because the next step is never started.
struct WholeFrame正式分析会话::Run : std::enable_shared_from_this<Run> {
    using Result = 全局稳定流水线分析执行结果;

    // A guarded pointer, because the session may be destroyed while a worker is busy; alive and
    // step test it before each use.
    QPointer<WholeFrame正式分析会话> session;
    Uuid material;
    std::filesystem::path url;
    Uuid run;
    std::optional<Uuid> pipelineJob;
    // When empty, afterPrepare takes the range the session has at that moment.
    std::optional<全局稳定分析范围身份> givenRange;
    // When empty, the prepared source is accepted whatever its fingerprint is.
    std::optional<WholeFrameSourceFingerprint> expectedFingerprint;
    CancelToken task;
    AsyncCompletion<Result> done;

    // A placeholder until afterPrepare sets the real range; checkCurrency is meaningful only from
    // then on.
    全局稳定分析范围身份 range = 全局稳定分析范围身份::全片(Uuid());
    std::optional<WholeFramePreparedSource> prepared;
    Uuid motionSourceRevision;
    // Step times in seconds: t1 to t2 is the motion pass, t3 to t4 the camera path, t5 to t6 the
    // render plan, and t0 the start of the whole run. With t1 = 2.0 and t2 = 10.0 the motion pass
    // is given as 8.0 seconds.
    double t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0;

    // The session, or nothing when it is gone: then the run ends silently.
    WholeFrame正式分析会话* alive() const { return session.data(); }

    void fail(std::exception_ptr error) {
        if (alive()) done(AsyncOutcome<Result>::failure(std::move(error)));
    }

    // isCurrentRun and an unchanged range identity, else staleJob.
    void checkCurrency(WholeFrame正式分析会话& s) {
        if (!s.isCurrentRun(material, run, pipelineJob, task) || !(s.analysisRangeIdentity(material) == range))
            throw WholeFrameError::staleJob();
    }

    // Runs one step on the main thread and turns what it throws into the run's failure.
    template <class F>
    void step(F&& body) {
        // When the session is gone, the body is skipped and done is never called.
        WholeFrame正式分析会话* s = alive();
        if (!s) return;
        try {
            body(*s);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void start() {
        step([&](WholeFrame正式分析会话& s) {
            t0 = nowSeconds();
            task.throwIfCancelled();
            // The reader function, path and token are copied for the worker, so the worker never
            // has to touch the session object.
            auto prepare = s.readers_.prepare;
            runOnWorker<WholeFramePreparedSource>(
                &s, [prepare, url = url, task = task] { return prepare(url, task); },
                [self = shared_from_this()](AsyncOutcome<WholeFramePreparedSource> outcome) {
                    self->afterPrepare(std::move(outcome));
                });
        });
    }

    void afterPrepare(AsyncOutcome<WholeFramePreparedSource> outcome) {
        step([&](WholeFrame正式分析会话& s) {
            prepared = std::move(outcome.value());
            // Only the run is checked here, not through checkCurrency, since range still holds its
            // placeholder.
            if (!s.isCurrentRun(material, run, pipelineJob, task)) throw WholeFrameError::staleJob();
            // The file may have been replaced between the snapshot and the preparation; the run
            // must not go on with a source its caller did not ask for.
            if (expectedFingerprint && *expectedFingerprint != prepared->fingerprint)
                throw WholeFrameError::sourceChanged();
            range = givenRange ? *givenRange : s.analysisRangeIdentity(material);
            // Matters for a given range: the user's selection may have changed while the source
            // was being prepared.
            if (!(range == s.analysisRangeIdentity(material))) throw WholeFrameError::staleJob();

            // Stays empty when the range has no selection, which makes G2 analyse the whole
            // timeline.
            std::optional<WholeFrameAnalysisSampleRange> sampleRange;
            if (auto selection = range.选定范围())
                sampleRange = WholeFrameStabilityRangeService::sampleRange(*selection, prepared->timeline.samples());

            // A plan of another version of the file must not outlive this run's failure.
            auto stored = s.sourceFingerprints_.find(material);
            // Plan and fingerprint are erased as a pair, because the fingerprint says which
            // version of the file the plan belongs to. With an equal fingerprint the old plan
            // stays until afterPlan replaces it.
            if (stored != s.sourceFingerprints_.end() && stored->second != prepared->fingerprint) {
                s.plans_.erase(material);
                s.sourceFingerprints_.erase(material);
            }

            WholeFrameAnalysisConfig config = WholeFrameAnalysisConfig::make(
                std::string(全局稳定流水线分析参数::分析配置版本), {WholeFrameResolution::main720},
                WholeFrameShotPlan::singleShot(), WholeFrameMotionParameters{});

            checkCurrency(s);
            t1 = nowSeconds();
            // The range revision given here is given to G4 as well, so motion and plan are tied to
            // the same selection.
            s.g2_.runMotion(material, *prepared, std::move(config), range.修订ID(), std::move(sampleRange),
                            progressHandler(s), task,
                            [self = shared_from_this()](AsyncOutcome<WholeFrameMotionAnalysisResult> motion) {
                                self->afterMotion(std::move(motion));
                            });
        });
    }

    // Reports travel from the G2 worker to the main thread one by one; a
    // report of a run that is no longer current is dropped there.
    WholeFrameProgressHandler progressHandler(WholeFrame正式分析会话& s) {
        // The handler copies the IDs and the token instead of holding the Run, so a handler kept
        // by the worker doesn't keep the whole run alive. The raw target is used only inside a
        // delivery tied to the guard.
        return [guard = QPointer<QObject>(&s), target = &s, material = material, run = run,
                pipelineJob = pipelineJob, task = task](const WholeFrameAnalysisProgress& report) {
            deliverOnMainThread(guard, [target, report, material, run, pipelineJob, task] {
                target->reportProgress(report, material, run, pipelineJob, task);
            });
        };
    }

    void afterMotion(AsyncOutcome<WholeFrameMotionAnalysisResult> outcome) {
        step([&](WholeFrame正式分析会话& s) {
            // The value is read inside step, so an error that it raises becomes the run's failure.
            WholeFrameMotionAnalysisResult& motion = outcome.value();
            t2 = nowSeconds();
            checkCurrency(s);
            t3 = nowSeconds();
            // Copied before the motion result is moved into G3; the G4 identity needs it later.
            motionSourceRevision = motion.job.sourceRevision;
            s.g3_.run(std::move(motion), WholeFrameTrajectoryParameters{}, task,
                      [self = shared_from_this()](AsyncOutcome<WholeFrameTrajectoryResult> trajectory) {
                          self->afterTrajectory(std::move(trajectory));
                      });
        });
    }

    void afterTrajectory(AsyncOutcome<WholeFrameTrajectoryResult> outcome) {
        step([&](WholeFrame正式分析会话& s) {
            WholeFrameTrajectoryResult& trajectory = outcome.value();
            t4 = nowSeconds();
            checkCurrency(s);
            // The plan is only valid for the pipeline's smoothing weights.
            if (trajectory.parameters.acceleration != 全局稳定流水线分析参数::加速度权重 ||
                trajectory.parameters.jerk != 全局稳定流水线分析参数::急动度权重)
                throw WholeFrameError::invalidMatrix();

            // The crop plan's identity joins the source revision of the motion pass with this
            // run's range revision, and gets a newly generated Uuid on each call.
            const WholeFrameCropPlanIdentity identity =
                s.g4_.begin(material, motionSourceRevision, Uuid::generate(), range.修订ID());
            t5 = nowSeconds();
            WholeFrameCropPolicy policy;
            policy.maxAutoScale = 全局稳定流水线分析参数::最大自动缩放;
            policy.samplingGuardPixels = 全局稳定流水线分析参数::采样保护像素;
            policy.coarseSteps = 1000;
            policy.refinementSteps = 10;
            policy.coverageEpsilon = 1e-7;
            s.g4_.build(identity, std::move(trajectory), policy, task,
                        [self = shared_from_this()](AsyncOutcome<WholeFrameRenderPlan> plan) {
                            self->afterPlan(std::move(plan));
                        });
        });
    }

    // Publishes the plan in the session and then reports success. The result is filled inside step
    // but delivered after it: an exception from done would otherwise be caught by step and
    // reported as a second outcome. When step fails, result stays empty and done has already had
    // the error.
    void afterPlan(AsyncOutcome<WholeFrameRenderPlan> outcome) {
        std::optional<Result> result;
        step([&](WholeFrame正式分析会话& s) {
            WholeFrameRenderPlan& plan = outcome.value();
            t6 = nowSeconds();
            checkCurrency(s);

            // The file may have been replaced during the long passes. The check comes before the
            // plan is stored, so a plan for old content never becomes the current one.
            if (!wholeFrameFileUnchanged(url, prepared->fingerprint.file)) {
                s.invalidate(material, WholeFrameInvalidationReason::sourceReplacement);
                throw WholeFrameError::staleJob();
            }

            // The map gets a copy, because the plan itself is moved into the result further down.
            s.plans_.insert_or_assign(material, plan);
            s.sourceFingerprints_.insert_or_assign(material, prepared->fingerprint);
            s.eraseProgress(material);
            s.eraseErrorMessage(material);
            // A new token for each success lets observers tell two successful runs apart. Plan and
            // fingerprint are already stored when the token and the status are announced, so an
            // observer that asks for them at once finds the new ones.
            s.成功分析令牌_[material] = Uuid::generate();
            s.notify(字段::成功分析令牌);
            s.setStatus(material, WholeFrame正式分析状态::已完成);

            // The total runs from t0 to this moment, so it also covers the preparation and the
            // waits between steps and is more than the sum of the three step times.
            result.emplace(std::move(plan), t2 - t1, t4 - t3, t6 - t5, nowSeconds() - t0);
        });
        if (result && alive()) done(AsyncOutcome<Result>::success(std::move(*result)));
    }
};

void WholeFrame正式分析会话::runAnalysis(const Uuid& material, const std::filesystem::path& url, const Uuid& run,
                                         std::optional<Uuid> pipelineJob,
                                         std::optional<全局稳定分析范围身份> rangeIdentity,
                                         std::optional<WholeFrameSourceFingerprint> expectedFingerprint,
                                         CancelToken task, AsyncCompletion<全局稳定流水线分析执行结果> done) {
    // Has to be owned by a shared_ptr before start, which calls shared_from_this. This local
    // pointer ends with the function; the completions keep the chain alive from then on.
    auto chain = std::make_shared<Run>();
    chain->session = this;
    chain->material = material;
    chain->url = url;
    chain->run = run;
    chain->pipelineJob = std::move(pipelineJob);
    chain->givenRange = std::move(rangeIdentity);
    chain->expectedFingerprint = std::move(expectedFingerprint);
    chain->task = std::move(task);
    chain->done = std::move(done);
    chain->start();
}

}  // namespace velmora
