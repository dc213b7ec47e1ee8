# The main window and its cut-buffer window: a view of the run session.
target_sources(pravix_ui PRIVATE
    body.h body.cpp body.ui bodyresume.cpp
    layoutframe.h layoutframe.cpp layoutframe.ui
)
target_link_libraries(pravix_ui PUBLIC pravix_run pravix_stars pravix_exec pravix_record pravix_history)
