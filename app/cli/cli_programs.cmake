if(NOT WIN32)
  add_library(cli_posix STATIC port_worker.cpp progress_view.cpp port_inventory.cpp
                               port_inventory_posix.cpp interrupt_signals_posix.cpp)
  target_link_libraries(cli_posix PUBLIC cli_core link_posix link_loop)
  foreach(edition guard noguard)
    add_executable(updater-${edition}-cli main.cpp)
    target_link_libraries(updater-${edition}-cli PRIVATE cli_posix edition_${edition})
  endforeach()
endif()
