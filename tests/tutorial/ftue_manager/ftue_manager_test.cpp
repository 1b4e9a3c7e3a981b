// The tutorial sequencer over a recording helper: entering and ending actions, callbacks fired
// later or from inside the helper's own calls, passing over, jumps, records and restarts.
#include "ftue_fixture.h"

namespace ZV::FTUE::test {
namespace {

using vd::testing::LoggedTimes;

// Walks through both sequential sections. An action ends in its callback, but a section is
// completed by ZVFixedUpdate, so the test checks the state between those two moments as well.
TEST_F(FtueTest, ASequentialSectionRunsItsActionsAndTheNextTickCompletesIt) {
  manager->InitData(true, -1);
  ASSERT_EQ(manager->SequencedFtueList.size(), 2u);
  ASSERT_EQ(manager->NonSeqFtueList.size(), 2u);
  ASSERT_TRUE(manager->StartNextFtue());
  EXPECT_EQ(manager->CurrentSectionName, "intro");
  EXPECT_EQ(TakeCalls(), "skip?:none prepare:1 do:start1 arm:next1");
  EXPECT_EQ(manager->CurrentActionStartName(), "start1");
  // The running position is stored on entry as section#action, before anything of the action has
  // ended.
  EXPECT_EQ(Stored(FtueManager::TOTAL_FTUE_ACTION_TAG), "intro#1");
  helper->FireArmed();
  EXPECT_EQ(TakeCalls(), "do:finish1 net.action:intro_1 net.doc skip?:none prepare:2 do:start2 arm:next2");
  EXPECT_EQ(Stored(FtueManager::TOTAL_FTUE_SECTION_TAG),
            R"({"CurrentSectionName":"intro","SectionTags":[{"SectionName":"intro","IsFinish":false,"ActionTags":[{"ActionId":1,"Tag":3}]}]})");
  // The flag marks a document the server has not confirmed. RecNetwork records the document
  // without answering, so the flag stays set.
  EXPECT_EQ(Stored(FtueManager::NOT_RECORDED_FTUE_SECTION_TAG), "1");
  helper->FireArmed();
  EXPECT_EQ(TakeCalls(), "do:finish2 net.action:intro_2 skip?:none prepare:3 do:start3 arm:next3");  // tag 0: not saved
  helper->FireArmed();
  // Tag 2 marks the record finished; the section ends and waits for the next tick.
  EXPECT_EQ(TakeCalls(), "do:finish3 net.action:intro_3 net.doc");
  auto intro = manager->CurrentSection;
  ASSERT_TRUE(intro);
  EXPECT_TRUE(intro->State.IsFinished());
  EXPECT_EQ(manager->CurrentActionName, std::nullopt);
  EXPECT_TRUE(intro->Tag->IsFinish);
  // One tick does two things: it moves intro to the completed list and starts "second", the next
  // in the queue.
  manager->ZVFixedUpdate();
  EXPECT_EQ(manager->CompletedSeqList.size(), 1u);
  EXPECT_EQ(manager->CurrentSectionName, "second");
  // The completion's save comes before "second" leaves the queue: not the end of the sequence yet.
  EXPECT_EQ(TakeCalls(), "net.doc skip?:none prepare:1 do:start1 arm:next1");
  helper->FireArmed();
  manager->ZVFixedUpdate();
  // Two saves follow each other: the first comes from the tag of action 1, the second from the
  // completion by the tick. By then no sequential section is left, so the second carries the end
  // mark.
  EXPECT_EQ(TakeCalls(), "do:finish1 net.action:second_1 net.doc net.doc(end)");
  EXPECT_EQ(manager->CurrentSection, nullptr);
  // The tick is the driver's fixed step while the manager is enabled.
  auto listed = ZV::Driver::ZVUpdateDriver::Instance()->fixedUpdateList.Snapshot();
  // The driver's list holds interface pointers, so the manager is compared as one of those.
  EXPECT_NE(std::find(listed.begin(), listed.end(), static_cast<ZV::Driver::IZVFixedUpdate*>(manager)), listed.end());
}

// Covers re-entry: the callback of action 1 enters action 2 while the helper call for action 1 is
// still on the stack. When fired in DoAction, the whole section runs before the first arming, and
// the three arm calls then unwind as 3, 2, 1. When fired in SetCallbackTrigger, each arm comes
// before its own finish.
TEST_F(FtueTest, CallbacksFiredInsideTheHelpersCallsEndTheActionBeforeTheOuterCallReturns) {
  struct Case {
    Fire fire;
    const char* calls;
  } cases[] = {
      {Fire::InDoAction,
       "skip?:none prepare:1 do:start1 do:finish1 net.action:intro_1 net.doc skip?:none prepare:2 do:start2 do:finish2 "
       "net.action:intro_2 skip?:none prepare:3 do:start3 do:finish3 net.action:intro_3 net.doc arm:next3 arm:next2 "
       "arm:next1"},
      {Fire::InSetCallbackTrigger,
       "skip?:none prepare:1 do:start1 arm:next1 do:finish1 net.action:intro_1 net.doc skip?:none prepare:2 do:start2 "
       "arm:next2 do:finish2 net.action:intro_2 skip?:none prepare:3 do:start3 arm:next3 do:finish3 net.action:intro_3 "
       "net.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fire));
    manager->ClearData();
    // The first round leaves stored progress behind. Passing false ignores it, so the second round
    // begins at action 1 again.
    manager->InitData(false, -1);
    helper->fire = c.fire;
    calls.list.clear();
    ASSERT_TRUE(manager->StartNextFtue());
    EXPECT_EQ(TakeCalls(), c.calls);
    ASSERT_TRUE(manager->CurrentSection);
    EXPECT_TRUE(manager->CurrentSection->State.IsFinished());
    // Three entries for three actions: the late arm calls of the unwinding must not end an action
    // a second time.
    EXPECT_EQ(manager->CurrentSection->FinishedActionList.size(), 3u);
    helper->fire = Fire::Later;
    // No tick runs here to complete the finished section, so the test drops it by hand.
    manager->CurrentSection.reset();
  }
}

// An action can be passed over for two reasons: a stored record with tag 1, or a yes from
// CheckNeedSkipAction. The first half of the test uses the record, the second half the helper's
// answer.
TEST_F(FtueTest, RecordedSkipTagsAndTheHelpersAnswerPassActionsOver) {
  // The tag 1 in the table is written when the action ends; it does not pass the action over by
  // itself. That takes the stored record, as the second half shows by entering actions 1 and 3.
  files["Ftue/Data/intro.csv"] = Row(1, "1") + Row(2, "", "guard") + Row(3, "1");
  UseTables();
  FtueDataLoader::SetPlayerID(42);
  // An earlier run recorded actions 1 and 3 as passed over.
  vd::Preferences::SetString("Total_Ftue_Section_Tag42",
                             R"({"SectionTags":[{"SectionName":"intro","ActionTags":[{"ActionId":1,"Tag":1},{"ActionId":3,"Tag":1}]}]})");
  manager->InitData(true, -1);
  ASSERT_TRUE(manager->StartNextFtue());
  // 1 is passed over without asking; 2 is entered.
  EXPECT_EQ(TakeCalls(), "skip?:guard prepare:2 do:start2 arm:next2");
  // An action passed over still goes into the finished list. CurrentStep counts from 1, so 2
  // stands for the second action.
  EXPECT_EQ(manager->CurrentSection->FinishedActionList.size(), 1u);
  EXPECT_EQ(manager->CurrentSection->CurrentStep, 2);
  // After 2, the last action is passed over and the section ends.
  helper->FireArmed();
  // Action 2 has no tag, so no document is sent, and action 3 is dropped on its record without a
  // question to the helper.
  EXPECT_EQ(TakeCalls(), "do:finish2 net.action:intro_2");
  EXPECT_TRUE(manager->CurrentSection->State.IsFinished());
  // The helper's own answer passes an action over too.
  manager->ClearData();
  // With false the stored records do not apply, so action 1 is entered this time.
  manager->InitData(false, -1);
  helper->skip = {"guard"};
  ASSERT_TRUE(manager->StartNextFtue());
  EXPECT_EQ(TakeCalls(), "skip?:none prepare:1 do:start1 arm:next1");
  helper->FireArmed();
  // The helper says yes for "guard", so action 2 gets no prepare call and the choice moves
  // straight on to asking about action 3.
  EXPECT_EQ(TakeCalls(), "do:finish1 net.action:intro_1 net.doc skip?:guard skip?:none prepare:3 do:start3 arm:next3");
}

// A jump back resets the action that jumped but leaves its target finished. The tick finds the
// current action already finished and ends it without a callback, which would otherwise need
// another FireArmed.
TEST_F(FtueTest, AJumpGoesBackToAStillFinishedActionThatTheNextTickEndsAgain) {
  // Action 3 jumps to 2, and action 2 has a tag, so ending it twice also tests the handling of a
  // repeated record.
  files["Ftue/Data/intro.csv"] = Row(1) + Row(2, "3") + Row(3, "", "", "2");
  UseTables();
  FtueDataLoader::SetPlayerID(42);
  manager->InitData(true, -1);
  ASSERT_TRUE(manager->StartNextFtue());
  helper->FireArmed();
  helper->FireArmed();
  auto section = manager->CurrentSection;
  auto action3 = section->ActionList[2];
  // Drops the calls of actions 1 and 2, so the next expectation starts with the end of action 3.
  TakeCalls();
  helper->FireArmed();  // action 3 ends and jumps back to 2
  EXPECT_EQ(TakeCalls(), "do:finish3 net.action:intro_3 skip?:none prepare:2 do:start2 arm:next2");
  EXPECT_TRUE(action3->State.NotStart());
  EXPECT_TRUE(section->ActionList[1]->State.IsFinished());
  manager->ZVFixedUpdate();
  // Action 2 ends at once (its finishing operation again; its tag is a duplicate) and 3 follows.
  EXPECT_EQ(TakeCalls(), "do:finish2 net.action:intro_2 net.doc skip?:none prepare:3 do:start3 arm:next3");
  EXPECT_EQ(LoggedTimes(*log, "[FtueManger] Duplicate action tag for action id 2 section intro"), 1u);
  // The repeat is logged and the document is sent again, but the list keeps its single entry.
  EXPECT_EQ(section->Tag->ActionTags.size(), 1u);
}

// A bad jump must neither read outside the action list nor loop for good. JumpID counts from 1 and
// list positions from 0: a jump to 9 is reported as position 8, outside a list of two actions. In
// the circle, action 1 is passed over and jumps to itself, so no action would ever be entered.
TEST_F(FtueTest, PositionsOutsideTheListAndAnEndlessPassOverEndTheSectionWithOneLine) {
  struct Case {
    const char* name;
    std::string table;
    std::set<std::string> skip;
    // An empty text means that no error is expected and the section should go on.
    const char* line;
  } cases[] = {
      {"jump past the end", Row(1, "", "", "9") + Row(2), {}, "Action position 8 is outside section intro"},
      {"jump before the start", Row(1, "", "", "-3") + Row(2), {}, ""},
      {"passing over in a circle", Row(1, "", "a", "1") + Row(2), {"a"}, "No action of section intro was entered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files["Ftue/Data/intro.csv"] = c.table;
    UseTables();
    FtueDataLoader::SetPlayerID(42);
    manager->CurrentSection.reset();
    manager->InitData(true, -1);
    helper->skip = c.skip;
    // Clears the lines of earlier cases so that the count below belongs to this one.
    log->Clear();
    ASSERT_TRUE(manager->StartNextFtue());
    // In the circle case StartNextFtue has already ended the section, so there is no entered
    // action to fire.
    if (c.skip.empty()) helper->FireArmed();
    ASSERT_TRUE(manager->CurrentSection);
    if (*c.line) {
      EXPECT_TRUE(manager->CurrentSection->State.IsFinished());
      EXPECT_EQ(LoggedTimes(*log, c.line), 1u);
    } else {
      // A JumpID below 1 is no jump: the section goes on in order.
      EXPECT_EQ(manager->CurrentSection->CurrentStep, 2);
    }
  }
}

// Imitates a process restart in the order a real one has: save, tear down the engine and the
// manager, close the file, then open it again and build anew. Unlike SetUp, it does not delete the
// preferences, as the stored progress is what is being tested.
TEST_F(FtueTest, ARestartOverTheSamePreferenceFileResumesAtTheStoredStep) {
  manager->InitData(true, -1);
  ASSERT_TRUE(manager->StartNextFtue());
  helper->FireArmed();  // action 1 ends with tag 3: the document is saved, with the step
  TakeCalls();
  // The process quits (which saves); a new one opens the same file and builds everything again.
  vd::Preferences::Save();
  {
    vd::ScopedLogCapture quiet;
    vd::Engine::Reset();
  }
  FtueManager::ResetForTests();
  vd::Preferences::Close();
  ASSERT_TRUE(vd::Preferences::Open(prefsDir.string()));
  UseTables();
  FtueDataLoader::SetPlayerID(42);
  // Creates a new helper with nothing armed and a new network, both writing to the same Calls
  // list.
  MakeManager();
  TakeCalls();
  manager->InitData(true, -1);
  EXPECT_EQ(manager->CurrentSectionName, "intro");
  ASSERT_TRUE(manager->TotalSectionTags.Find("intro"));
  // InitData only names the stored section; this call is what enters its action.
  manager->CheckFirstFtue(true);
  // Resuming enters the stored step without asking the skip test.
  EXPECT_EQ(TakeCalls(), "prepare:2 do:start2 arm:next2");
  EXPECT_EQ(manager->CurrentSection->CurrentStep, 2);
  // The resumed action is the current one, so its callback moves the section on.
  helper->FireArmed();
  EXPECT_EQ(TakeCalls(), "do:finish2 net.action:intro_2 skip?:none prepare:3 do:start3 arm:next3");
}

// The index is a position in the whole section list. With 2, positions 0 and 1 (intro and second)
// count as completed and position 2 (side) becomes the current name.
TEST_F(FtueTest, InitDataWithAnIndexFinishesTheSectionsUpToItAndNamesTheSectionThere) {
  int completes = 0;
  helper->OnFtueComplete = [&] { ++completes; };
  manager->InitData(false, 2);
  EXPECT_EQ(manager->CurrentSectionName, "side");  // list position 2
  EXPECT_EQ(manager->CompletedSeqList.size(), 2u);
  EXPECT_TRUE(manager->SequencedFtueList.empty());
  EXPECT_EQ(manager->NonSeqFtueList.size(), 2u);
  EXPECT_EQ(completes, 0);
  // The table has four sections, so index 4 lies one past the last: everything is completed and
  // the completion callback runs once.
  manager->InitData(false, 4);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(manager->CompletedNonSeqList.size(), 2u);
  // A broken stored document counts as empty, with one line, and stays.
  vd::Preferences::SetString("Total_Ftue_Section_Tag42", "{broken");
  manager->ClearData();
  manager->InitData(true, -1);
  EXPECT_EQ(LoggedTimes(*log, "[FtueManger] Stored ftue progress does not parse"), 1u);
  EXPECT_EQ(manager->SequencedFtueList.size(), 2u);
  // Loading leaves the unreadable text in place instead of overwriting it with an empty document.
  EXPECT_EQ(Stored(FtueManager::TOTAL_FTUE_SECTION_TAG), "{broken");
}

// Follows a sequential jump, a jump to an unknown name and a non-sequential jump. The lists are
// checked after each, since a jump moves sections between pending, current and completed.
TEST_F(FtueTest, JumpsLeaveTheRunningSectionAndDropTheQueuedOnesBeforeTheTarget) {
  // "mid" lies between the running section and the target, which makes the dropping visible.
  // "side" and "other" form the non-sequential pair.
  files["Ftue/Data/ftue_sections.csv"] = "1,intro,0,0,,\n2,mid,0,0,,\n3,second,0,0,,\n4,side,0,1,,\n5,other,0,1,,\n";
  files["Ftue/Data/mid.csv"] = Row(1);
  files["Ftue/Data/other.csv"] = Row(1);
  UseTables();
  FtueDataLoader::SetPlayerID(42);
  manager->InitData(true, -1);
  EXPECT_FALSE(manager->JumpToSelectedSection("second", false));  // nothing runs
  ASSERT_TRUE(manager->StartNextFtue());
  TakeCalls();
  EXPECT_TRUE(manager->JumpToSelectedSection("second", true));
  EXPECT_EQ(Stored(FtueManager::TOTAL_FTUE_SECTION_TAG), "");  // intro has no tags yet: nothing stored
  EXPECT_EQ(manager->CurrentSectionName, "second");
  // The one entry is intro, the section that was left. mid went from the queue without being
  // counted as completed.
  EXPECT_EQ(manager->CompletedSeqList.size(), 1u);
  EXPECT_TRUE(manager->SequencedFtueList.empty());  // mid is dropped
  // A jump enters the first action directly, so no skip question is recorded.
  EXPECT_EQ(TakeCalls(), "prepare:1 do:start1 arm:next1");
  EXPECT_FALSE(manager->JumpToSelectedSection("nothing", false));
  // The running section is left even though the target was not found, so a failed jump ends with
  // no current section.
  EXPECT_EQ(manager->CurrentSection, nullptr);
  // Non-sequential: the target is taken out of the pending list.
  ASSERT_TRUE(manager->StartFtue(false, "side", false, false, false));
  EXPECT_TRUE(manager->JumpToSelectedSection("other", false));
  EXPECT_EQ(manager->CurrentSectionName, "other");
  // side left the list when it started and other when it was jumped to, so nothing is pending.
  EXPECT_TRUE(manager->NonSeqFtueList.empty());
  EXPECT_TRUE(manager->FindCompletedFtue("side", 1));
  // Puts the completed side back among the pending sections, which the next check confirms.
  EXPECT_TRUE(manager->RefillNonSeqFtueIfComplete("side"));
  EXPECT_TRUE(manager->IsFtueInNotCompletedNonSeq(std::string("side")));
  EXPECT_FALSE(manager->IsFtueInNotCompletedNonSeq(std::nullopt));
}

TEST_F(FtueTest, ANonSequentialSectionStartsItsFollowUpWhenItIsCompleted) {
  manager->InitData(true, -1);
  ASSERT_TRUE(manager->StartFtue(false, "side", false, false, false));
  helper->FireArmed();
  // The tick completes side and starts the section named in its last column.
  manager->ZVFixedUpdate();
  EXPECT_EQ(manager->CurrentSectionName, "after");
  EXPECT_TRUE(manager->FindCompletedFtue("side", 1));
  // Prerequisites: the default asks for one finished section of the names.
  auto second = manager->SequencedFtueList.back();
  // side is completed and x is not; one match is enough.
  second->PreFtues = std::vector<std::string>{"x:1", "side"};
  EXPECT_TRUE(helper->CanFtueBeStarted(second, manager, false));
  second->PreFtues = std::vector<std::string>{"x:1"};
  EXPECT_FALSE(helper->CanFtueBeStarted(second, manager, true));
}

// Checks which copy of the progress wins and what happens to the unconfirmed flag. The copy with
// more section records is kept, and on a tie the local one stays. A local copy that is still
// unconfirmed is sent again, and its flag stays until the server confirms. When there is no usable
// local document to send, the flag is cleared.
TEST_F(FtueTest, ReconciliationWithTheServersCopy) {
  const std::string one = R"({"CurrentSectionName":"a","SectionTags":[{"SectionName":"a"}]})";
  const std::string two = R"({"CurrentSectionName":"b","SectionTags":[{"SectionName":"a"},{"SectionName":"b"}]})";
  // In the row beyond 32 bits the server has two sections against one, so it would win on number.
  // Its id 4294967296 is 2 to the power of 32 and does not fit, so the whole copy is refused and
  // the local one is sent.
  struct Case {
    const char* name;
    std::string local;
    std::optional<std::string> server;
    std::string flag;
    bool withNetwork;
    std::string storedAfter, flagAfter;
    const char* sent;
  } cases[] = {
      {"server has more records", one, two, "1", true, two, "", ""},
      {"server has as many", one, one, "1", true, one, "1", "net.doc(end)"},
      {"server has fewer, confirmed", two, one, "", true, two, "", ""},
      {"local empty, server there", "", one, "1", true, one, "", ""},
      {"local broken, server there", "{x", one, "", true, one, "", ""},
      {"server not the record shape", "", R"({"SectionTags":[{"ActionTags":[{"Tag":"1"}]}]})", "1", true, "", "", ""},
      {"server beyond 32 bits", one, R"({"SectionTags":[{},{"ActionTags":[{"ActionId":4294967296}]}]})", "1", true, one, "1",
       "net.doc(end)"},
      {"no server, unconfirmed", one, std::nullopt, "1", true, one, "1", "net.doc(end)"},
      {"no server, unconfirmed, no network", one, std::string(), "1", false, one, "1", ""},
      {"no server, local empty, unconfirmed", "", std::nullopt, "1", true, "", "", ""},
      {"no server, local broken, unconfirmed", "{x", std::nullopt, "1", true, "{x", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight to the preferences under the keys that Stored reads, with the player id 42
    // at the end.
    vd::Preferences::SetString("Total_Ftue_Section_Tag42", c.local);
    vd::Preferences::SetString("Not_Recorded_Ftue_Section_Tag42", c.flag);
    helper->ftueNetwork = c.withNetwork ? network : nullptr;
    calls.list.clear();
    helper->CheckFtueSectionTagSync(c.server);
    EXPECT_EQ(Stored(FtueManager::TOTAL_FTUE_SECTION_TAG), c.storedAfter);
    EXPECT_EQ(Stored(FtueManager::NOT_RECORDED_FTUE_SECTION_TAG), c.flagAfter);
    EXPECT_EQ(TakeCalls(), c.sent);
  }
}

// Checks two lifetimes: listeners hear of a section cut off by the destruction, and a trigger kept
// by someone else may fire after the manager is gone.
TEST_F(FtueTest, DestroyingTheManagerDuringASectionTellsTheListenersAndCallbacksHoldItWeakly) {
  std::vector<std::string> told;
  int id = manager->AddOnDestroyHandler([&](const std::string& s, const std::string& a) { told.push_back(s + "/" + a); });
  manager->AddOnDestroyHandler([&](const std::string& s, const std::string& a) { told.push_back("second:" + a); });
  manager->InitData(true, -1);
  ASSERT_TRUE(manager->StartNextFtue());
  // The section and the trigger are held here so that both outlive the manager.
  auto section = manager->CurrentSection;
  auto trigger = helper->armed;
  // Relies on handler ids being consecutive: the second handler has the id after the first.
  EXPECT_TRUE(manager->RemoveOnDestroyHandler(id + 1));
  {
    vd::ScopedLogCapture quiet;
    FtueManager::DestroyInstance();
  }
  EXPECT_EQ(told, (std::vector<std::string>{"intro/1"}));
  // A callback that outlives the manager only marks its action.
  trigger->Callback();
  EXPECT_TRUE(section->ActionList[0]->State.IsFinished());
  // No manager is left to move the section on, so the action is marked but does not reach the
  // finished list.
  EXPECT_EQ(section->FinishedActionList.size(), 0u);
}

// The overlay panel and its mask, recording what the helper's defaults ask of them.
class RecPanel : public vd::Behaviour, public IFtuePanel, public IFtueMask {
 public:
  Calls* calls = nullptr;
  void Show() override { Add("show"); }
  void Hide() override { Add("hide"); }
  // The panel is its own mask, so the calls to both land in one list in their real order.
  IFtueMask* Mask() override { return this; }
  void SetRectangleMask(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject*, bool arr,
                        float scale) override {
    Add(Mask("mask", target, hint, clickThrough, arr, scale));
  }
  void SetRectangleMaskNoHollow(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject*, bool arr,
                                float scale) override {
    Add(Mask("solid", target, hint, clickThrough, arr, scale));
  }
  void SetIsMaskVisible(bool v) override { Add(v ? "visible" : "invisible"); }
  void SetVerticesDirty() override { Add("rebuild"); }
  void ActivateMask() override { Add("activate"); }

 private:
  void Add(std::string s) { calls->list.push_back(std::move(s)); }
  // Formats the arguments of a mask call, leaving out flags that are false. The scale is cut to
  // four characters, so 0.7 appears as 0.70.
  static std::string Mask(const char* kind, vd::Transform* target, vd::Transform* hint, bool through, bool arr, float scale) {
    return std::string(kind) + (target ? "(target" : "(none") + (hint ? ",hint" : "") + (through ? ",through" : "") +
           (arr ? ",arr" : "") + "," + std::to_string(scale).substr(0, 4) + ")";
  }
};

// The first part runs with no section, where the helper's defaults act on the panel. Once a
// section is running, showing and hiding must leave the overlay alone.
TEST_F(FtueTest, TheHelpersPanelDefaultsShowTheOverlayAndMaskOnlyWhenNoSectionRuns) {
  helper->ShowFtuePanelIfNeeded(true);
  EXPECT_EQ(LoggedTimes(*log, "[FtueHelper] Missing ftue panel !"), 1u);
  auto* panel = vd::SceneObject::Create("panel")->AddComponent<RecPanel>();
  panel->calls = &calls;
  helper->SetCurrentFtuePanel(panel);
  auto* target = vd::SceneObject::Create("target")->transform();
  // The calls are stored as functions because each has to run after the list was cleared. Their
  // results show that ShowFtueMask takes the hint first and the target second, and that type 0
  // cuts a hole at 0.95, type 2 draws a solid mask at 0.70 and type 1 just activates.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* calls;
  } cases[] = {
      {"show, invisible", [&] { helper->ShowFtuePanelIfNeeded(false); }, "show mask(none,through,0.95) invisible rebuild"},
      {"hide", [&] { helper->HideFtuePanelIfNeeded(); }, "hide"},
      {"mask type 0", [&] { helper->ShowFtueMask(target, target, false, nullptr, 0, true); }, "activate mask(target,hint,arr,0.95)"},
      {"mask type 2", [&] { helper->ShowFtueMask(nullptr, target, true, nullptr, 2, false); }, "activate solid(target,through,0.70)"},
      {"mask type 1", [&] { helper->ShowFtueMask(nullptr, target, true, nullptr, 1, false); }, "activate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.list.clear();
    c.call();
    EXPECT_EQ(TakeCalls(), c.calls);
  }
  manager->InitData(true, -1);
  ASSERT_TRUE(manager->StartNextFtue());
  TakeCalls();
  helper->ShowFtuePanelIfNeeded(true);
  helper->HideFtuePanelIfNeeded();
  EXPECT_EQ(TakeCalls(), "");
}

// ClearData runs while the manager waits for the answer to its skip question. After the return it
// must notice that the section was reset and not enter the action.
TEST_F(FtueTest, AHelperThatResetsTheSectionWhileAskedStopsTheChoice) {
  manager->InitData(true, -1);
  helper->onSkipAsk = [&] { manager->ClearData(); };
  ASSERT_TRUE(manager->StartNextFtue());
  // No prepare or start follows the question.
  EXPECT_EQ(TakeCalls(), "skip?:none");
  // Taken from the loader because the manager's own lists were cleared. The checks show that
  // nothing was written to the section after the reset.
  auto intro = FtueDataLoader::FtueSectionList()[0];
  EXPECT_TRUE(intro->State.NotStart());
  EXPECT_EQ(intro->CurrentAction, nullptr);
  EXPECT_EQ(intro->CurrentStep, 0);
}

// Only the manager's reference is dropped. Starting must fail with one log line and must not leave
// a half-started section as the current one.
TEST_F(FtueTest, WithoutAHelperNoSectionStarts) {
  manager->ftueHelper.reset();
  manager->InitData(true, -1);
  EXPECT_FALSE(manager->StartNextFtue());
  EXPECT_EQ(LoggedTimes(*log, "[FtueManger] No ftue helper set, section intro not started"), 1u);
  EXPECT_FALSE(manager->CurrentSection);
}

}  // namespace
}  // namespace ZV::FTUE::test
