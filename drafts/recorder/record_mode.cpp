// Runs one recording from start to end. A recorder thread sends steps through a channel, and this
// thread writes them as JSON lines, counts them and shows the latest in the overlay. The loop ends
// on a stop request, a closed overlay or a closed channel; a last line then gives the count.
int record_mode(int language) {
  SharedStdout out;
  RunControlPtr rc = new_run_control();
  std::thread(record_stop_reader, rc, stdin_source()).detach();
  std::unique_ptr<RunOverlay> overlay =
      start_run_overlay(std::string(recording_title(language)), 0, language, "Pause", rc);

  RecorderContext context{std::make_shared<StepChannel>(), std::make_shared<std::atomic<bool>>(false)};
  std::thread recorder(recorder_main, context);

  std::uint64_t count = 0;
  auto emit_record_step = [&](const Value& step) {
    ++count;
    if (overlay) {
      Result<Step> parsed = step_from_value(step);
      std::string line = parsed ? step_summary(parsed.value(), language) : std::string();
      overlay->update([&](OverlayState& s) {
        s.n = count;
        s.line = line;
        return true;
      });
    }
    emit_json_line(out, record_step_value(step));
  };
  auto paused = [&] {
    std::lock_guard<std::mutex> hold(rc->pause_lock);
    return rc->paused;
  };
  while (!is_stopped(*rc) && !(overlay && overlay->closed())) {
    // The timeout lets the loop look at the stop request and the overlay even when no step comes.
    std::optional<Value> step = context.channel->receive_for(std::chrono::milliseconds(100));
    if (step) {
      // A step received during a pause is dropped and not counted.
      if (!paused()) emit_record_step(*step);
    } else if (context.channel->closed()) {
      break;
    }
  }
  // The flag is set before the wake so that the woken thread finds it, and the join comes before
  // the final drain so that the recorder adds nothing after it.
  context.stop->store(true);
  wake_recorder();
  recorder.join();
  // Steps recorded before the stop are still written, paused or not.
  while (std::optional<Value> step = context.channel->try_receive()) emit_record_step(*step);
  context.channel->close_receiver();
  if (overlay) overlay->close();
  emit_json_line(out, record_end_value(count));
  return 0;
}
