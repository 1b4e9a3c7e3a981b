/*
 * Drives coroutines step by step for the components that start them. StartCoroutine registers a
 * handle and calls Resume for the first step; Resume runs the innermost task until it yields
 * something to wait for and records that wait in the handle. Pass later scans the registered
 * handles and resumes those whose wait is over. Finish releases the tasks of an ended routine and
 * resumes the routines waiting on it.
 */
#include "platform/core/routine.h"

#include <algorithm>

#include "platform/core/engine_impl.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

namespace vd {

// ---------------------------------------------------------------- the engine's routine runner

void CoroutineRunner::Finish(const std::shared_ptr<Coroutine>& co) {
  if (co->done_) return;
  // Set first, so that a nested Finish returns early and the owner's routines_ count drops once
  // per routine.
  co->done_ = true;
  co->stack_.clear();
  co->waitObject_.reset();
  if (co->owner_ && co->owner_->routines_ > 0) --co->owner_->routines_;
  // Moved out before resuming, since a resumed waiter runs arbitrary code that could reach this
  // handle again.
  auto waiters = std::move(co->waiters_);
  for (auto& w : waiters)
    if (!w->done_) Resume(w);
}

// Runs one step of the routine: the innermost task, unwinding finished children into their
// parents in the same step and descending into yielded tasks at once.
void CoroutineRunner::Resume(const std::shared_ptr<Coroutine>& co) {
  Component* owner = co->owner_;
  if (co->done_) return;
  if (owner && (owner->IsDestroyed() || !owner->sceneObject()->activeInHierarchy())) {
    Finish(co);
    return;
  }
  co->wait_ = Coroutine::Wait::Running;
  co->waitObject_.reset();
  auto& e = Engine::Get().impl();
  while (!co->done_) {
    // A copy, not a reference: a step that stops its own routine clears stack_, and this keeps the
    // running task alive until MoveNext returns.
    TaskRef top = co->stack_.back();
    bool more = false;
    try {
      more = top->MoveNext();
    } catch (const std::exception& ex) {
      if (owner) detail::LogHookFailure(owner, "routine", ex.what());
      Finish(co);
      return;
    } catch (...) {
      if (owner) detail::LogHookFailure(owner, "routine", "unknown exception");
      Finish(co);
      return;
    }
    if (co->done_) return;  // stopped from inside its own step
    if (!more) {
      // Example: parent P yields child C, so the stack is P, C. When C ends it is popped and the
      // loop calls P's MoveNext at once, with no frame between.
      co->stack_.pop_back();
      if (co->stack_.empty()) {
        Finish(co);
        return;
      }
      continue;  // the parent goes on in this same step
    }
    const Yield& y = top->Current();
    switch (y.kind()) {
      case Yield::Kind::Task:
        co->stack_.push_back(y.task());
        continue;
      case Yield::Kind::Coroutine:
        if (y.coroutine()->isDone()) {
          // Finish has already resumed the waiters of an ended routine, so joining that list would
          // wait forever; this waits one frame instead.
          co->wait_ = Coroutine::Wait::NextFrame;
          co->setFrame_ = e.frameCount;
        } else {
          co->wait_ = Coroutine::Wait::Routine;
          y.coroutine()->waiters_.push_back(co);
        }
        return;
      case Yield::Kind::Instruction: {
        const auto& ins = y.instruction();
        co->setFrame_ = e.frameCount;
        if (dynamic_cast<WaitEndOfFrame*>(ins.get())) {
          co->wait_ = Coroutine::Wait::EndOfFrame;
        } else if (dynamic_cast<WaitForFixedUpdate*>(ins.get())) {
          co->wait_ = Coroutine::Wait::FixedStep;
        } else if (auto* s = dynamic_cast<WaitForSeconds*>(ins.get())) {
          co->wait_ = Coroutine::Wait::Seconds;
          co->until_ = e.time + s->seconds();
        } else if (dynamic_cast<CustomYieldInstruction*>(ins.get())) {
          co->wait_ = Coroutine::Wait::Custom;
          co->waitObject_ = ins;
        } else if (dynamic_cast<AsyncOperation*>(ins.get())) {
          co->wait_ = Coroutine::Wait::Async;
          co->waitObject_ = ins;
        } else {
          co->wait_ = Coroutine::Wait::NextFrame;
        }
        return;
      }
      default:
        co->wait_ = Coroutine::Wait::NextFrame;
        co->setFrame_ = e.frameCount;
        return;
    }
  }
}

// One pass over the routines waiting for the given kind of moment.
void CoroutineRunner::Pass(Engine::Impl& e, int which) {
  // Fixed before the loop, so routines started during this pass are appended but not visited by
  // it.
  size_t n = e.routines.size();
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    std::shared_ptr<Coroutine>& ref = e.routines[i];
    Coroutine* co = ref.get();
    if (co->done_) {
      any = true;
      continue;
    }
    bool due = false;
    // A yield made in frame 10 passes the setFrame_ test from frame 11 on. Seconds has no such
    // test: a wait of 0.5 set at time 10 is due once time reaches 10.5. A routine waiting on
    // another falls to the default, as Finish resumes it.
    switch (co->wait_) {
      case Coroutine::Wait::NextFrame: due = which == 8 && co->setFrame_ < e.frameCount; break;
      case Coroutine::Wait::Seconds: due = which == 8 && e.time >= co->until_; break;
      case Coroutine::Wait::Custom:
        if (which == 8 && co->setFrame_ < e.frameCount) {
          auto* w = static_cast<CustomYieldInstruction*>(co->waitObject_.get());
          bool keep = true;
          try {
            keep = w->keepWaiting();
          } catch (const std::exception& ex) {
            if (co->owner_) detail::LogHookFailure(co->owner_, "routine wait", ex.what());
            Finish(ref);
            any = true;
            continue;
          }
          due = !keep;
        }
        break;
      case Coroutine::Wait::Async:
        due = which == 8 && co->setFrame_ < e.frameCount && static_cast<AsyncOperation*>(co->waitObject_.get())->isDone();
        break;
      case Coroutine::Wait::EndOfFrame: due = which == 12; break;
      case Coroutine::Wait::FixedStep: due = which == 2; break;
      default: break;
    }
    if (due) {
      std::shared_ptr<Coroutine> keep = ref;  // the vector may grow during the step
      Resume(keep);
      if (keep->done_) any = true;
    }
  }
  if (any) std::erase_if(e.routines, [](const std::shared_ptr<Coroutine>& c) { return c->done_; });
}

// ---------------------------------------------------------------- routines of components and tasks

std::shared_ptr<Coroutine> Component::StartCoroutine(TaskRef task) {
  if (!task) return nullptr;
  if (IsDestroyed() || !sceneObject_ || !sceneObject_->activeInHierarchy()) {
    Log::Error("[" + objectName() + " (" + TypeName() +
               ")] Coroutine couldn't be started because the scene object is inactive or destroyed.");
    return nullptr;
  }
  auto co = std::make_shared<Coroutine>();
  co->owner_ = this;
  co->stack_.push_back(std::move(task));
  // Counted and registered before the first step, because that step may already end the routine
  // and make Finish lower the count.
  ++routines_;
  Engine::Get().impl().routines.push_back(co);
  CoroutineRunner::Resume(co);
  return co;
}

void Component::StopCoroutine(const std::shared_ptr<Coroutine>& routine) {
  if (!routine || routine->owner_ != this) return;
  CoroutineRunner::Finish(routine);
}

void Component::StopAllCoroutines() { detail::StopRoutinesOf(this); }

namespace detail {
void ResumeRoutine(const std::shared_ptr<Coroutine>& co) { CoroutineRunner::Resume(co); }
}  // namespace detail

bool detail::RoutineTask::MoveNext() {
  if (!h_ || h_.done()) return false;
  h_.resume();
  if (h_.promise().error) {
    // Taken out and cleared before the rethrow, so one failure is reported once; Resume catches it
    // and ends the routine.
    auto err = h_.promise().error;
    h_.promise().error = nullptr;
    std::rethrow_exception(err);
  }
  if (h_.done()) {
    h_.promise().current = Yield();
    return false;
  }
  return true;
}

bool WaitForSecondsRealtime::keepWaiting() {
  double now = Time::realtimeSinceStartupAsDouble();
  // A negative until_ means not started: with 2 seconds and a first query at 100, it becomes 102.
  if (until_ < 0) until_ = now + seconds_;
  if (now < until_) return true;
  until_ = -1;  // ready for reuse
  return false;
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
  if (done_)
    callback(*this);
  else
    completed_.push_back(std::move(callback));
}

void AsyncOperation::Complete() {
  if (done_) return;
  // Set before the callbacks run, so one that calls OnCompleted again has its callback run at once
  // instead of being queued.
  done_ = true;
  progress_ = 1;
  auto cbs = std::move(completed_);
  for (auto& cb : cbs) cb(*this);
}

// A null handle leaves the kind None, which Resume treats as a wait for the next frame.
Yield::Yield(std::shared_ptr<Coroutine> c) {
  if (c) {
    kind_ = Kind::Coroutine;
    coroutine_ = std::move(c);
  }
}

}  // namespace vd
